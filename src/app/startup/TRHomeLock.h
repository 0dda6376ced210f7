#pragma once

#include <string>

// One program a home: the program that opens the home's store holds an
// exclusive lock on a file in the home for its whole life. The kernel lets
// the lock go when the process ends, however it ends, so a killed program
// leaves nothing that blocks the next start.
class TRHomeLock {
public:
    enum class Result {
        // This process holds the home.
        Held,
        // Another process holds it.
        HeldByAnother,
        // The home cannot be written (or the lock not taken): `failure` says why.
        Failed,
    };

    TRHomeLock() = default;
    ~TRHomeLock();
    TRHomeLock(const TRHomeLock&) = delete;
    TRHomeLock& operator=(const TRHomeLock&) = delete;

    // Takes the lock without waiting. Makes the home folder when it is
    // missing; a home that cannot be written fails, naming the folder and
    // the cause.
    Result lock(std::string* failure);
    // Lets the lock go (the destructor does too).
    void unlock();

    // "<home>/tervio.lock".
    static std::string lockFilePath();
    // What a start that opens the store says when another program holds
    // the home, whatever its mode.
    static std::string heldByAnotherMessage();
    // Takes the home for a mode that opens the store and hands nothing
    // over (the recorder, the map): NO with the reason, naming the holder's
    // home, when it cannot.
    bool lockForMode(std::string* failure);

private:
    int fd_ = -1;
};
