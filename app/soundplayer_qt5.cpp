#include "app/soundplayer.h"

#include <QMediaPlayer>

SoundPlayer::SoundPlayer(const QUrl &sound, QObject *parent)
    : QObject(parent)
    , m_sound(sound)
    , m_player(new QMediaPlayer(this))
{
    // The sound is loaded on each start, not here: playFromStart gives it
    // afresh every time.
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
