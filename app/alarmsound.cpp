#include "app/alarmsound.h"
#include "app/applog.h"
#include "app/soundplayer.h"

#include <QFileInfo>

AlarmSound::AlarmSound(const QString &soundFile, QObject *parent)
    : QObject(parent)
    , m_soundFile(soundFile)
    , m_player(new SoundPlayer(QUrl::fromLocalFile(soundFile), this))
{ }

void AlarmSound::start()
{
    if (!QFileInfo::exists(m_soundFile)) {
        if (!m_missingLogged)
            qCWarning(lcApp).noquote() << QStringLiteral("som do alarme não encontrado: %1").arg(m_soundFile);
        m_missingLogged = true;
    } else if (!m_player->isPlaying()) {
        m_missingLogged = false;
        m_player->playFromStart();
    }
    m_ringing = true;
    emit started();
}

// The station silences the alarm on every tick: a player that is not
// playing is left alone (Qt 6's stop() can wait for its pipeline).
void AlarmSound::stop()
{
    if (m_player->isPlaying())
        m_player->stop();
    if (!m_ringing)
        return;
    m_ringing = false;
    emit stopped();
}
