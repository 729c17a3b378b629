#include "app/soundplayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

SoundPlayer::SoundPlayer(const QUrl &sound, QObject *parent)
    : QObject(parent)
    , m_sound(sound)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    m_player->setSource(m_sound);
}

bool SoundPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void SoundPlayer::playFromStart()
{
    stop();
    // Giving the same source again is a no-op for this player; clearing it
    // first makes it load the sound afresh.
    m_player->setSource(QUrl());
    m_player->setSource(m_sound);
    m_player->play();
}

// Only a player that plays is stopped: this player's stop() waits for its
// pipeline, up to a second on the window's thread, even when nothing plays,
// and the station silences the alarm on every tick.
void SoundPlayer::stop()
{
    if (m_player->playbackState() != QMediaPlayer::StoppedState)
        m_player->stop();
}
