// A Qt window to dictate into and to read: a line edit, a password field and a large heading, at
// a fixed place on the screen. Qt serves its tree over AT-SPI. Arguments: the heading, the line
// edit's text, the caret's offset in it (-1: at the end), and "text" or "password" for the field
// that holds the focus. Prints "ready <window id>" once the window is shown and focused.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Notes Window");
    const QStringList arguments = QApplication::arguments();
    const QString heading = arguments.value(1, "Quarterly budget review");
    const QString text = arguments.value(2);
    const int caret = arguments.value(3, "-1").toInt();
    const bool passwordFocused = arguments.value(4) == "password";

    QWidget window;
    window.setWindowTitle("Team Notes");
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(heading, &window);
    QFont large = label->font();
    large.setPixelSize(40);
    label->setFont(large);
    label->setStyleSheet("background: white; color: black;");
    layout->addWidget(label);
    auto* editor = new QLineEdit(&window);
    editor->setAccessibleName("Message");
    editor->setMaxLength(100000);
    editor->setText(text);
    editor->setCursorPosition(caret < 0 ? static_cast<int>(text.size()) : caret);
    layout->addWidget(editor);
    auto* password = new QLineEdit(&window);
    password->setAccessibleName("Password");
    password->setEchoMode(QLineEdit::Password);
    password->setText("hunter2-secret");
    layout->addWidget(password);
    window.setGeometry(40, 60, 900, 240);
    window.show();
    window.activateWindow();
    (passwordFocused ? password : editor)->setFocus();
    QTimer::singleShot(300, [&window] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
