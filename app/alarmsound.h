#pragma once

#include <QObject>
#include <QString>

class SoundPlayer;

// The new-order alarm: one media player that plays the alarm sound once per
// start. Starting while the sound plays has no further effect.
//
// Every start from a stopped player first stops it and gives it the sound
// again. The player prerolls its pipeline when it is given the media and then
// sits paused; started from that state after a while, the first sound comes
// about as late as the pipeline sat idle (measured on a PulseAudio sink: 5 s
// idle, 5 s late; 60 s idle, nothing within 27 s), so a station restarted in
// the morning rang late for the first order of the day. A fresh preroll
// right before the start plays within a few tens of milliseconds.
//
// A sound file that is not there is not given to the player (logged once
// until it is back): Qt 6's player, handed a missing file, then waited a
// second for its pipeline on every stop, which froze the window each time
// the station silenced the alarm.
//
// isRinging() is what the station asked for (on from start() until stop()),
// not what the sound card does, so the station's decisions are visible with
// or without an audio output; started() and stopped() report the changes.
class AlarmSound : public QObject
{
    Q_OBJECT

public:
    AlarmSound(const QString &soundFile, QObject *parent = nullptr);

    void start();
    void stop();
    bool isRinging() const { return m_ringing; }

signals:
    void started();
    void stopped();

private:
    QString m_soundFile;
    SoundPlayer *m_player = nullptr;
    bool m_missingLogged = false;
    bool m_ringing = false;
};
