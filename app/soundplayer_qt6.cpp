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
