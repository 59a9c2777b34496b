#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "TandrelApp/LocalLLM/LocalLLMBrowserView.hpp"

namespace tandrel {

// What the model browser's QML reads: the browser state as texts and lists, with its actions.
// Every text and rule comes from LocalLLMBrowserView; this only translates. Main thread only.
class LocalLLMBrowserViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString searchStatus READ searchStatus NOTIFY changed)
    Q_PROPERTY(QString searchError READ searchError NOTIFY changed)
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    Q_PROPERTY(QString fileArea READ fileArea NOTIFY changed)
    Q_PROPERTY(QString variantsError READ variantsError NOTIFY changed)
    Q_PROPERTY(QVariantList variantRows READ variantRows NOTIFY changed)
    Q_PROPERTY(bool hasUnverifiedDownload READ hasUnverifiedDownload NOTIFY changed)
    Q_PROPERTY(QVariantMap unverifiedDownload READ unverifiedDownload NOTIFY changed)

public:
    explicit LocalLLMBrowserViewModel(std::shared_ptr<LocalLLMBrowserView> browser, QObject* parent = nullptr);
    ~LocalLLMBrowserViewModel() override { browser_->onChange = nullptr; }

    QString query() const;
    void setQuery(const QString& query);
    // "searching", "error", "noResults" or "" (no status line).
    QString searchStatus() const;
    QString searchError() const;
    // One map per result: id, displayName, author, downloads, relativeTime, isSelected.
    QVariantList results() const;
    bool hasSelection() const;
    // id, downloads, likes, relativeTime (empty without a date), pageAddress (empty without one).
    QVariantMap selected() const;
    // "loading", "error", "files" or "noLoadableFiles".
    QString fileArea() const;
    QString variantsError() const;
    // One map per variant: token, recommended, filename, errorLine, sizeLabel, fitBadge,
    // action ("installed", "progress", "download"), hasFraction, fraction, statusText.
    QVariantList variantRows() const;
    bool hasUnverifiedDownload() const;
    // The file waiting for the user's confirmation: filename, sizeLabel, source; empty when none.
    QVariantMap unverifiedDownload() const;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void retrySearch();
    Q_INVOKABLE void selectResult(int index);
    Q_INVOKABLE void retryListing();
    Q_INVOKABLE void download(int index);
    Q_INVOKABLE void cancel(int index);
    Q_INVOKABLE void confirmUnverifiedDownload();
    Q_INVOKABLE void declineUnverifiedDownload();
    Q_INVOKABLE void done();

    LocalLLMBrowserView& browser() const { return *browser_; }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<LocalLLMBrowserView> browser_;
};

}  // namespace tandrel
