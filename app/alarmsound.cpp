#include "app/alarmsound.h"
#include "app/soundplayer.h"

AlarmSound::AlarmSound(const QString &soundFile, QObject *parent)
    : QObject(parent)
    , m_player(new SoundPlayer(QUrl::fromLocalFile(soundFile), this))
{ }

void AlarmSound::start()
{
    if (!m_player->isPlaying())
        m_player->playFromStart();
    m_ringing = true;
    emit started();
}

void AlarmSound::stop()
{
    m_player->stop();
    if (!m_ringing)
        return;
    m_ringing = false;
    emit stopped();
}
