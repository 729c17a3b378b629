#include "app/soundplayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

SoundPlayer::SoundPlayer(const QUrl &sound, QObject *parent)
    : QObject(parent)
    , m_sound(sound)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    // The sound is loaded on each start, not here: playFromStart gives it
    // afresh every time.
    m_player->setAudioOutput(m_output);
}

bool SoundPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void SoundPlayer::playFromStart()
{
    m_player->stop();
    // Giving the same source again is a no-op for this player; clearing it
    // first makes it load the sound afresh.
    m_player->setSource(QUrl());
    m_player->setSource(m_sound);
    m_player->play();
}

void SoundPlayer::stop()
{
    m_player->stop();
}
