// A Qt window in a meeting application's manner: a participant tile whose accessible description
// says who is speaking. Qt serves it over AT-SPI like any other Qt application.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    // Qt serves its tree only when a screen reader asks for it, unless told to always.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Zoom Meeting");
    auto* layout = new QVBoxLayout(&window);
    auto* you = new QLabel("You", &window);
    you->setAccessibleName("You");
    you->setAccessibleDescription("is speaking");
    layout->addWidget(you);
    auto* tile = new QLabel("participant", &window);
    tile->setAccessibleName("Alice Smith");
    tile->setAccessibleDescription("Alice Smith is speaking");
    layout->addWidget(tile);
    window.show();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
