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
    stop();
    // Giving the same source again is a no-op for this player; clearing it
    // first makes it load the sound afresh.
    m_player->setSource(QUrl());
    m_player->setSource(m_sound);
    m_player->play();
}

// A stopped player is left alone: the station silences the alarm on every
// tick, and this player's stop() can wait for its pipeline on the window's
// thread (a whole second for a sound it could not load).
void SoundPlayer::stop()
{
    if (m_player->playbackState() != QMediaPlayer::StoppedState)
        m_player->stop();
}
