#include "ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace {
// A list or value that changes size between the two calls is asked for again; more tries than
// this mean something keeps rewriting it, and the copy goes on without it.
constexpr int SizeRetries = 4;

struct TAccess {
    std::function<ssize_t(char*, size_t)> List;
    std::function<ssize_t(const char*, void*, size_t)> Get;
    std::function<int(const char*, const void*, size_t)> Set;
};

bool IsCopied(const QByteArray& name) {
    return name.startsWith("user.") || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default";
}

bool TargetTakesNone(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Reads a list or value whose size is found by a first call with no buffer. -1 and errno set
// on failure.
template <typename F>
ssize_t ReadSized(std::vector<char>& out, F read) {
    for (int attempt = 0; attempt < SizeRetries; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size <= 0) {
            out.clear();
            return size;
        }
        out.resize(size_t(size));
        const ssize_t got = read(out.data(), out.size());
        if (got >= 0) {
            out.resize(size_t(got));
            return got;
        }
        if (errno != ERANGE)
            return -1;
    }
    errno = ERANGE;
    return -1;
}

int Copy(const TAccess& source, const TAccess& target) {
    std::vector<char> names;
    if (ReadSized(names, source.List) < 0)
        return TargetTakesNone(errno) ? 0 : errno;  // a source file system without them
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const QByteArray name(names.data() + at);
        at += size_t(name.size()) + 1;
        if (!IsCopied(name))
            continue;
        if (ReadSized(value, [&](char* buffer, size_t size) {
                return source.Get(name.constData(), buffer, size);
            }) < 0) {
            if (errno == ENODATA)
                continue;  // removed since the list was read
            return errno;
        }
        if (target.Set(name.constData(), value.data(), value.size()) != 0 &&
            !TargetTakesNone(errno))
            return errno;
    }
    return 0;
}
}  // namespace

int CopyExtendedAttributes(int sourceFd, int targetFd) {
    const TAccess source{
        [=](char* list, size_t size) { return ::flistxattr(sourceFd, list, size); },
        [=](const char* name, void* value, size_t size) {
            return ::fgetxattr(sourceFd, name, value, size);
        },
        nullptr};
    const TAccess target{nullptr, nullptr, [=](const char* name, const void* value, size_t size) {
                             return ::fsetxattr(targetFd, name, value, size, 0);
                         }};
    return Copy(source, target);
}

int CopyExtendedAttributes(const QByteArray& sourcePath, const QByteArray& targetPath) {
    const char* from = sourcePath.constData();
    const char* to = targetPath.constData();
    const TAccess source{[=](char* list, size_t size) { return ::llistxattr(from, list, size); },
                         [=](const char* name, void* value, size_t size) {
                             return ::lgetxattr(from, name, value, size);
                         },
                         nullptr};
    const TAccess target{nullptr, nullptr, [=](const char* name, const void* value, size_t size) {
                             return ::lsetxattr(to, name, value, size, 0);
                         }};
    return Copy(source, target);
}
