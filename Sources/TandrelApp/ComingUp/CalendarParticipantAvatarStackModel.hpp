#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstddef>
#include <vector>

#include "TandrelApp/Calendar/CalendarParticipantAvatarStack.hpp"

namespace tandrel {

// What the avatar row of a recorded meeting's invitees draws: one circle per visible invitee
// (initial, colour, layering, faded when declined), the overflow circle and the description that
// is its accessible label and tooltip. The QML only binds to it. Main thread only.
class CalendarParticipantAvatarStackModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
    Q_PROPERTY(QString overflowText READ overflowText NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)

public:
    explicit CalendarParticipantAvatarStackModel(QObject* parent = nullptr);

    // The participants stored with the meeting's calendar context, and how many avatars show.
    void setParticipants(const std::vector<MeetingCalendarParticipantSnapshot>& participants, std::size_t maximumVisible);

    QVariantList avatars() const;
    QString overflowText() const;
    QString description() const;

Q_SIGNALS:
    void changed();

private:
    CalendarParticipantAvatarStack stack_{{}, 0};
};

}  // namespace tandrel
