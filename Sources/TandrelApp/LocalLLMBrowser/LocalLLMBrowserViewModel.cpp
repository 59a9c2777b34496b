#include "TandrelApp/LocalLLMBrowser/LocalLLMBrowserViewModel.hpp"

#include <chrono>

namespace tandrel {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString relative(const std::optional<LocalLLMDiscovery::Date>& date) {
    return date ? text(LocalLLMBrowserView::relativeTime(*date, std::chrono::system_clock::now())) : QString();
}

}  // namespace

LocalLLMBrowserViewModel::LocalLLMBrowserViewModel(std::shared_ptr<LocalLLMBrowserView> browser, QObject* parent)
    : QObject(parent), browser_(std::move(browser)) {
    browser_->onChange = [this] { Q_EMIT changed(); };
}

QString LocalLLMBrowserViewModel::query() const { return text(browser_->query()); }

void LocalLLMBrowserViewModel::setQuery(const QString& query) { browser_->setQuery(query.toStdString()); }

QString LocalLLMBrowserViewModel::searchStatus() const {
    switch (browser_->searchStatus()) {
    case LocalLLMBrowserView::SearchStatus::searching:
        return QStringLiteral("searching");
    case LocalLLMBrowserView::SearchStatus::error:
        return QStringLiteral("error");
    case LocalLLMBrowserView::SearchStatus::noResults:
        return QStringLiteral("noResults");
    case LocalLLMBrowserView::SearchStatus::none:
        break;
    }
    return {};
}

QString LocalLLMBrowserViewModel::searchError() const { return text(browser_->searchError().value_or("")); }

QVariantList LocalLLMBrowserViewModel::results() const {
    QVariantList list;
    for (const LocalLLMDiscovery::ModelSummary& summary : browser_->results()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), text(summary.id)},
            {QStringLiteral("displayName"), text(LocalLLMDiscovery::displayName(summary.id))},
            {QStringLiteral("author"), text(summary.author())},
            {QStringLiteral("downloads"), text(LocalLLMDiscovery::compactCount(summary.downloads))},
            {QStringLiteral("relativeTime"), relative(summary.lastModified)},
            {QStringLiteral("isSelected"), browser_->selectedSummary() && browser_->selectedSummary()->id == summary.id},
        });
    }
    return list;
}

bool LocalLLMBrowserViewModel::hasSelection() const { return browser_->selectedSummary().has_value(); }

QVariantMap LocalLLMBrowserViewModel::selected() const {
    const auto& summary = browser_->selectedSummary();
    if (!summary) {
        return {};
    }
    return {
        {QStringLiteral("id"), text(summary->id)},
        {QStringLiteral("downloads"), text(LocalLLMDiscovery::compactCount(summary->downloads))},
        {QStringLiteral("likes"), text(LocalLLMDiscovery::compactCount(summary->likes))},
        {QStringLiteral("relativeTime"), relative(summary->lastModified)},
        {QStringLiteral("pageAddress"), text(LocalLLMBrowserView::pageAddress(summary->id).value_or(""))},
    };
}

QString LocalLLMBrowserViewModel::fileArea() const {
    switch (browser_->fileArea()) {
    case LocalLLMBrowserView::FileArea::loading:
        return QStringLiteral("loading");
    case LocalLLMBrowserView::FileArea::error:
        return QStringLiteral("error");
    case LocalLLMBrowserView::FileArea::files:
        return QStringLiteral("files");
    case LocalLLMBrowserView::FileArea::noLoadableFiles:
        break;
    }
    return QStringLiteral("noLoadableFiles");
}

QString LocalLLMBrowserViewModel::variantsError() const { return text(browser_->variantsError().value_or("")); }

QVariantList LocalLLMBrowserViewModel::variantRows() const {
    QVariantList list;
    for (const LocalLLMDiscovery::Variant& variant : browser_->variants()) {
        const LocalLLMVariantRow row = browser_->variantRow(variant);
        QString action = QStringLiteral("download");
        if (row.action == LocalLLMVariantRow::Action::installed) {
            action = QStringLiteral("installed");
        } else if (row.action == LocalLLMVariantRow::Action::progress) {
            action = QStringLiteral("progress");
        }
        list.append(QVariantMap{
            {QStringLiteral("token"), text(row.token)},
            {QStringLiteral("recommended"), row.recommended},
            {QStringLiteral("filename"), text(row.filename)},
            {QStringLiteral("errorLine"), text(row.errorLine.value_or(""))},
            {QStringLiteral("sizeLabel"), text(row.sizeLabel)},
            {QStringLiteral("fitBadge"), text(row.fitBadge.value_or(""))},
            {QStringLiteral("action"), action},
            {QStringLiteral("hasFraction"), row.fraction.has_value()},
            {QStringLiteral("fraction"), row.fraction.value_or(0.0)},
            {QStringLiteral("statusText"), text(row.statusText)},
        });
    }
    return list;
}

bool LocalLLMBrowserViewModel::hasUnverifiedDownload() const { return browser_->unverifiedDownload().has_value(); }

QVariantMap LocalLLMBrowserViewModel::unverifiedDownload() const {
    const auto& pending = browser_->unverifiedDownload();
    if (!pending) {
        return {};
    }
    return QVariantMap{
        {QStringLiteral("filename"), text(pending->variant.filename)},
        {QStringLiteral("sizeLabel"), text(pending->sizeLabel)},
        {QStringLiteral("source"), text(pending->source)},
    };
}

void LocalLLMBrowserViewModel::confirmUnverifiedDownload() { browser_->confirmUnverifiedDownload(); }

void LocalLLMBrowserViewModel::declineUnverifiedDownload() { browser_->declineUnverifiedDownload(); }

void LocalLLMBrowserViewModel::appear() { browser_->appear(); }

void LocalLLMBrowserViewModel::retrySearch() { browser_->runSearch(false); }

void LocalLLMBrowserViewModel::selectResult(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < browser_->results().size()) {
        browser_->select(browser_->results()[static_cast<std::size_t>(index)]);
    }
}

void LocalLLMBrowserViewModel::retryListing() {
    if (browser_->selectedSummary()) {
        browser_->loadVariants(browser_->selectedSummary()->id);
    }
}

void LocalLLMBrowserViewModel::download(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < browser_->variants().size()) {
        browser_->startDownload(browser_->variants()[static_cast<std::size_t>(index)]);
    }
}

void LocalLLMBrowserViewModel::cancel(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < browser_->variants().size()) {
        browser_->cancelDownload(LocalLLMBrowserView::rowInstallID(browser_->variants()[static_cast<std::size_t>(index)]));
    }
}

void LocalLLMBrowserViewModel::done() { browser_->close(); }

}  // namespace tandrel
