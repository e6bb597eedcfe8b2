#pragma once
// Permission bits do not stop root, and the tests may run as root: a case that needs a folder or
// file that refuses writing runs under an unprivileged effective user for its duration.
#include <sys/types.h>
#include <unistd.h>

class TUnprivileged {
public:
    static constexpr uid_t Nobody = 65534;
    TUnprivileged() {
        if (::geteuid() != 0)
            return;
        Dropped = ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
    }
    ~TUnprivileged() {
        if (!Dropped)
            return;
        [[maybe_unused]] int a = ::seteuid(0);
        [[maybe_unused]] int b = ::setegid(0);
    }
    TUnprivileged(const TUnprivileged&) = delete;
    TUnprivileged& operator=(const TUnprivileged&) = delete;
    // True when writes are refused by permission bits for the running user.
    bool Effective() const { return Dropped || ::geteuid() != 0; }

private:
    bool Dropped = false;
};
