#pragma once

#include <QObject>
#include <QUrl>

class QAudioOutput;
class QMediaPlayer;

// Plays one sound file on the default audio output. Qt 5's QMediaPlayer plays
// on its own; Qt 6's needs a QAudioOutput and names media and states
// differently: soundplayer_qt5.cpp and soundplayer_qt6.cpp each hold their
// Qt's version, and the build compiles the one of the Qt it uses.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    SoundPlayer(const QUrl &sound, QObject *parent = nullptr);

    bool isPlaying() const;
    // Stops, gives the player the sound again (a fresh preroll) and plays it
    // from the start.
    void playFromStart();
    void stop();

private:
    QUrl m_sound;
    QMediaPlayer *m_player = nullptr;
    // Qt 6 only: where its player plays.
    QAudioOutput *m_output = nullptr;
};
