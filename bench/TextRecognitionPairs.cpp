// Text recognition of a 1280x800 meeting window (a slide of dark text on a light page) through
// the platform layer beside the same image read by bare Tesseract calls. The goal beside the
// pair's ratio: one recognition under 3 s on one core (run under `taskset -c 0`), so that a
// meeting's 60 s capture tick never runs late.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <tesseract/baseapi.h>

#include <memory>
#include <string>

#include "Platform/TextRecognition/TextRecognition.hpp"

namespace tandrel::bench {
namespace {

const platform::RGBImage& meetingWindow() {
    static const platform::RGBImage image = [] {
        // Fonts need a GUI application; the offscreen platform needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "text-recognition-bench";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
        QImage page(1280, 800, QImage::Format_RGB888);
        page.fill(QColor(246, 246, 244));
        QPainter painter(&page);
        painter.setPen(QColor(30, 30, 30));
        QFont heading = painter.font();
        heading.setPixelSize(44);
        painter.setFont(heading);
        painter.drawText(80, 120, "Quarterly budget review");
        QFont body = painter.font();
        body.setPixelSize(22);
        painter.setFont(body);
        const char* lines[] = {"Revenue grew 12 percent against the plan for the quarter",
                               "Hiring: two engineers and one designer start in March",
                               "Marketing spend moves from events to online campaigns",
                               "Open question: the office lease renewal in September",
                               "Next review: the second Tuesday of next month"};
        int y = 220;
        for (const char* line : lines) {
            painter.drawText(100, y, QString::fromUtf8("\u2022 ") + line);
            y += 60;
        }
        painter.end();
        platform::RGBImage pixels{1280, 800, {}};
        pixels.pixels.resize(pixels.bytesPerLine() * pixels.height);
        for (int row = 0; row < 800; ++row) {
            std::copy_n(page.constScanLine(row), pixels.bytesPerLine(), pixels.pixels.begin() + static_cast<std::ptrdiff_t>(row * pixels.bytesPerLine()));
        }
        return pixels;
    }();
    return image;
}

void textRecognition_bridge(benchmark::State& state) {
    const auto& image = meetingWindow();
    std::string text;
    for (auto _ : state) {
        text = platform::recognizeText(image);
        benchmark::DoNotOptimize(text);
    }
    // A fast recognition that reads the wrong words is no result.
    if (text.find("Quarterly budget review") == std::string::npos) {
        state.SkipWithError("the heading was not recognised");
    }
}

void textRecognition_raw(benchmark::State& state) {
    const auto& image = meetingWindow();
    for (auto _ : state) {
        tesseract::TessBaseAPI engine;
        engine.SetVariable("debug_file", "/dev/null");
        engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY);
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        engine.SetImage(image.pixels.data(), 1280, 800, 3, static_cast<int>(image.bytesPerLine()));
        engine.SetSourceResolution(96);
        const std::unique_ptr<char[]> text(engine.GetUTF8Text());
        benchmark::DoNotOptimize(text.get());
        engine.End();
    }
}

BENCHMARK(textRecognition_bridge)->Name("textRecognition1280x800/bridge")->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(textRecognition_raw)->Name("textRecognition1280x800/raw")->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
