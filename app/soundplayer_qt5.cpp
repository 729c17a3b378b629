#include "app/soundplayer.h"

#include <QMediaPlayer>

SoundPlayer::SoundPlayer(const QUrl &sound, QObject *parent)
    : QObject(parent)
    , m_sound(sound)
    , m_player(new QMediaPlayer(this))
{
    // Loaded once here as well as on each start. Without this first load, the
    // stop after the first ring left a faint sound playing on (a peak of about
    // 400 against the alarm's 22,000, heard by the audio test in every run).
    m_player->setMedia(m_sound);
}

bool SoundPlayer::isPlaying() const
{
    return m_player->state() == QMediaPlayer::PlayingState;
}

void SoundPlayer::playFromStart()
{
    m_player->stop();
    m_player->setMedia(m_sound);
    m_player->play();
}

void SoundPlayer::stop()
{
    m_player->stop();
}
