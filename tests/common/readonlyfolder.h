// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tltest {

// While it lives, nothing can be created, renamed or removed in the folder: its write bits are
// taken away, and for root (whom modes do not stop) it is marked immutable. isSet() is false
// when neither is possible here; the folder is given back as it was at the end.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& folder)
        : m_path(QFile::encodeName(folder))
    {
        struct stat st
        {
        };
        if (::stat(m_path.constData(), &st) != 0)
            return;
        m_mode = st.st_mode & 07777;
        if (::geteuid() != 0) {
            m_set = ::chmod(m_path.constData(), m_mode & ~mode_t(0222)) == 0;
            m_chmodded = m_set;
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            m_oldFlags = flags;
            flags |= FS_IMMUTABLE_FL;
            m_set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            m_immutable = m_set;
        }
        ::close(fd);
    }
    ~ReadOnlyFolder() { restore(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool isSet() const { return m_set; }

    void restore()
    {
        if (m_chmodded)
            ::chmod(m_path.constData(), m_mode);
        if (m_immutable) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                int flags = m_oldFlags;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                ::close(fd);
            }
        }
        m_chmodded = m_immutable = m_set = false;
    }

private:
    QByteArray m_path;
    mode_t m_mode = 0;
    int m_oldFlags = 0;
    bool m_set = false;
    bool m_chmodded = false;
    bool m_immutable = false;
};

} // namespace tltest
