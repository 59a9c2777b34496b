#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/LocalLLMBrowser/LocalLLMBrowserViewModel.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using D = LocalLLMDiscovery;

QGuiApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "TandrelAppLocalLLMBrowserTests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

class FixedClient final : public LocalLLMDiscoveryClient {
public:
    Task<std::vector<D::ModelSummary>> searchModels(std::string) override {
        co_return std::vector<D::ModelSummary>{
            {"bartowski/Qwen2.5-Coder-7B-Instruct-GGUF", 1'234'567, 321, D::parseDate("2024-09-19T12:34:56Z"), {}},
            {"TheBloke/Mistral-7B-Instruct-v0.2-GGUF", 98'765, 1'200, std::nullopt, {}}};
    }
    Task<std::vector<D::RepoFile>> listFiles(std::string) override {
        co_return std::vector<D::RepoFile>{{"Qwen2.5-Coder-7B-Instruct-Q4_K_M.gguf", 4'683'073'184, std::nullopt},
                                           {"Qwen2.5-Coder-7B-Instruct-Q8_0.gguf", 8'098'525'888, std::nullopt},
                                           {"Qwen2.5-Coder-7B-Instruct-f16.gguf", 15'237'853'440, std::nullopt},
                                           {"../escape.gguf", 1'000, std::nullopt}};
    }
};

TEST(LocalLLMBrowserWindowTest, RendersTheSearchColumnAndTheFilesOfTheSelectedRepository) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    ManualExecutor main;
    ManualClock clock;
    ManualClock centerClock;
    LocalLLMBrowserView::Environment environment;
    environment.mainExecutor = &main;
    environment.clock = &clock;
    environment.downloadCenter = ModelDownloadCenter::make(main, centerClock);
    environment.physicalMemoryBytes = 16ull * 1024 * 1024 * 1024;
    int closed = 0;
    auto browser = LocalLLMBrowserView::make([&] { ++closed; }, std::make_shared<FixedClient>(), environment);
    LocalLLMBrowserViewModel model(browser);

    QQuickView window;
    window.rootContext()->setContextProperty(QStringLiteral("browser"), &model);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl(QStringLiteral("qrc:/velloro/LocalLLMBrowserView.qml")));
    ASSERT_EQ(window.status(), QQuickView::Ready) << window.errors().value(0).toString().toStdString();
    window.resize(880, 560);
    window.show();
    main.runUntilIdle();
    ASSERT_EQ(browser->results().size(), 2u) << "opening the window searched at once";

    model.selectResult(0);
    main.runUntilIdle();
    ASSERT_EQ(browser->variants().size(), 4u);
    model.download(0);  // "../escape.gguf" is the smallest: refused with a message
    EXPECT_EQ(model.fileArea(), QStringLiteral("files"));
    EXPECT_TRUE(model.variantRows()[0].toMap()[QStringLiteral("errorLine")].toString().contains(QStringLiteral("cannot be used")));
    EXPECT_EQ(model.variantRows()[3].toMap()[QStringLiteral("fitBadge")].toString(), QStringLiteral("Too large"));
    EXPECT_EQ(model.selected()[QStringLiteral("downloads")].toString(), QStringLiteral("1.2M"));

    QDeadlineTimer deadline(5000);
    while (!window.isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    const fs::path folder = fs::current_path() / "screenshots";
    fs::create_directories(folder);
    const QImage image = window.grabWindow();
    EXPECT_GE(image.width(), 880);
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "model-browser.png").string())));

    // The host lists no checksum for these files: asking for one opens the confirmation, with
    // the file's size and source, and nothing is fetched.
    model.download(1);
    main.runUntilIdle();
    QCoreApplication::processEvents();
    QObject* confirmation = window.rootObject()->findChild<QObject*>(QStringLiteral("modelBrowser.unverifiedDownload"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->property("visible").toBool());
    EXPECT_EQ(model.unverifiedDownload()[QStringLiteral("sizeLabel")].toString(), QStringLiteral("4.68 GB"));
    EXPECT_TRUE(model.unverifiedDownload()[QStringLiteral("source")].toString().endsWith(
        QStringLiteral("/Qwen2.5-Coder-7B-Instruct-Q4_K_M.gguf")));
    EXPECT_FALSE(browser->hasDownloadAttempt(LocalLLMBrowserView::rowInstallID(browser->variants()[1])));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.grabWindow().save(QString::fromStdString((folder / "model-browser-unverified.png").string())));
    QMetaObject::invokeMethod(confirmation, "reject");
    main.runUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.hasUnverifiedDownload());
    EXPECT_FALSE(confirmation->property("visible").toBool());

    model.done();
    EXPECT_EQ(closed, 1);
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace tandrel
