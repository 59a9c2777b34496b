#include "TandrelApp/AudioCapture/SystemPasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <set>

#include "Platform/Clipboard/XClipboard.hpp"

namespace tandrel {

namespace {

constexpr const char* plainTextType = "text/plain";

// The targets under which text editors look for plain text; STRING and TEXT promise Latin-1,
// which UTF-8 bytes are only when they are ASCII.
std::vector<std::string> plainTextTargets(const std::string& text) {
    std::vector<std::string> targets = {"UTF8_STRING", "text/plain;charset=utf-8", plainTextType};
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        targets.insert(targets.end(), {"STRING", "TEXT"});
    }
    return targets;
}

}  // namespace

std::shared_ptr<SystemPasteboard> SystemPasteboard::general() {
    static const std::shared_ptr<SystemPasteboard> shared = []() -> std::shared_ptr<SystemPasteboard> {
        std::unique_ptr<platform::XClipboard> clipboard = platform::XClipboard::open();
        return clipboard ? std::make_shared<SystemPasteboard>(std::move(clipboard)) : nullptr;
    }();
    return shared;
}

SystemPasteboard::SystemPasteboard(std::unique_ptr<platform::XClipboard> clipboard) : clipboard_(std::move(clipboard)) {}

SystemPasteboard::~SystemPasteboard() = default;

std::int64_t SystemPasteboard::changeCount() const { return clipboard_->changeCount(); }

std::optional<std::vector<PasteboardItem>> SystemPasteboard::pasteboardItems() const {
    if (!clipboard_->ownsClipboard() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QClipboard* qtClipboard = QGuiApplication::clipboard();
        if (qtClipboard->ownsClipboard()) {
            PasteboardItem item;
            const QMimeData* content = qtClipboard->mimeData(QClipboard::Clipboard);
            for (const QString& format : content != nullptr ? content->formats() : QStringList()) {
                const QByteArray bytes = content->data(format);
                item.push_back({format.toStdString(),
                                bytes.isEmpty() ? std::nullopt : std::optional<std::string>(bytes.toStdString())});
            }
            return std::vector<PasteboardItem>{std::move(item)};
        }
    }
    const std::optional<platform::XClipboard::ReadEntries> entries = clipboard_->read();
    if (!entries) {
        return std::nullopt;
    }
    PasteboardItem item;
    for (const auto& [target, data] : *entries) {
        item.push_back({target, data});
    }
    return std::vector<PasteboardItem>{std::move(item)};
}

std::int64_t SystemPasteboard::clearContents() {
    clipboard_->clear();
    return clipboard_->changeCount();
}

bool SystemPasteboard::setString(const std::string& text, const std::string& type) {
    return writeObjects({{{type, text}}});
}

bool SystemPasteboard::writeObjects(const SavedClipboard& items) {
    platform::XClipboard::Entries entries;
    std::set<std::string> written;
    const auto add = [&](const std::string& target, const std::string& data) {
        if (written.insert(target).second) {
            entries.emplace_back(target, data);
        }
    };
    for (const SavedPasteboardItem& item : items) {
        for (const auto& [type, data] : item) {
            if (type == plainTextType) {
                for (const std::string& target : plainTextTargets(data)) {
                    add(target, data);
                }
            } else {
                add(type, data);
            }
        }
    }
    return clipboard_->write(std::move(entries));
}

}  // namespace tandrel
