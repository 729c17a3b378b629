#include "app/alarmsound.h"

#include <QMediaPlayer>

AlarmSound::AlarmSound(const QString &soundFile, QObject *parent)
    : QObject(parent)
    , m_player(new QMediaPlayer(this))
    , m_sound(QUrl::fromLocalFile(soundFile))
{
    m_player->setMedia(m_sound);
}

void AlarmSound::start()
{
    if (m_player->state() != QMediaPlayer::PlayingState) {
        m_player->stop();
        m_player->setMedia(m_sound);
        m_player->play();
    }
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
