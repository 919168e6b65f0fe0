#pragma once
// The things a path may name that are not a file of the user's, made in a test folder, for tests
// of what a program writes: a FIFO, a socket, a folder, a device node (made with mknod, as root
// only), a symbolic link to each, and another user's symbolic link in a world-writable sticky
// folder (made with lchown, as root only) that leads to a file of the test's. untouched() tells
// whether the thing is still what it was.
//
//     PathKind target;
//     if (!target.make("FIFO", dir.path())) QSKIP(qPrintable(target.skip));
//     ... write to target.path, expect a refusal naming target.refusal ...
//     QVERIFY(target.untouched());

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

class PathKind
{
public:
    static QStringList names()
    {
        return {QStringLiteral("FIFO"),           QStringLiteral("socket"),          QStringLiteral("folder"),
                QStringLiteral("device node"),    QStringLiteral("link to FIFO"),    QStringLiteral("link to socket"),
                QStringLiteral("link to folder"), QStringLiteral("link to device node"), QStringLiteral("stranger's link in a sticky folder")};
    }

    PathKind() = default;
    PathKind(const PathKind &) = delete;
    PathKind &operator=(const PathKind &) = delete;
    ~PathKind()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    QString path;     // what the program is given
    QString refusal;  // what its refusal says
    QString skip;     // why the kind cannot be made here

    // Makes `kind` in `folder`; false (skip says why) where it cannot be made.
    bool make(const QString &kind, const QString &folder)
    {
        const QDir dir(folder);
        refusal = QStringLiteral("not a regular file");
        QString thing = kind;
        if (kind.startsWith(QLatin1String("link to "))) {
            thing = kind.mid(8);
        } else if (kind.startsWith(QLatin1String("stranger"))) {
            return makeStrangersLink(dir);
        }
        m_target = dir.filePath(QStringLiteral("target-") + QString(thing).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QByteArray target = QFile::encodeName(m_target);
        if (thing == QLatin1String("FIFO")) {
            if (::mkfifo(target.constData(), 0600) != 0)
                return failed("mkfifo");
        } else if (thing == QLatin1String("socket")) {
            m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (m_socket < 0 || size_t(target.size()) >= sizeof address.sun_path)
                return failed("socket");
            std::memcpy(address.sun_path, target.constData(), size_t(target.size()));
            if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                return failed("bind");
        } else if (thing == QLatin1String("folder")) {
            if (!dir.mkdir(QFileInfoPathName(m_target)))
                return failed("mkdir");
        } else if (thing == QLatin1String("device node")) {
            // A null device of the test's own: were it replaced, nothing of the machine's would be.
            if (::geteuid() != 0) {
                skip = QStringLiteral("a device node is made with mknod, which needs root");
                return false;
            }
            if (::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                return failed("mknod");
        }
        if (::lstat(target.constData(), &m_before) != 0)
            return failed("lstat");
        path = m_target;
        if (kind.startsWith(QLatin1String("link to "))) {
            path = dir.filePath(QStringLiteral("link-to-") + QFileInfoPathName(m_target));
            if (!QFile::link(m_target, path))
                return failed("symlink");
        }
        return true;
    }

    // The thing is still what it was (and the stranger's file still holds its text).
    bool untouched() const
    {
        if (!m_victim.isEmpty()) {
            QFile file(m_victim);
            struct stat link = {};
            return file.open(QIODevice::ReadOnly) && file.readAll() == VictimText
                   && ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode);
        }
        struct stat now = {};
        if (::lstat(QFile::encodeName(m_target).constData(), &now) != 0)
            return false;
        if ((now.st_mode & S_IFMT) != (m_before.st_mode & S_IFMT) || now.st_ino != m_before.st_ino)
            return false;
        if (path != m_target) {
            struct stat link = {};
            return ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode);
        }
        return true;
    }

    static constexpr const char *VictimText = "a file of its owner's\n";

private:
    static QString QFileInfoPathName(const QString &path) { return path.section(QLatin1Char('/'), -1); }

    bool failed(const char *what)
    {
        skip = QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    // A sticky, world-writable folder (as /tmp) holding a symbolic link that belongs to another
    // user and leads to a file of ours.
    bool makeStrangersLink(const QDir &dir)
    {
        refusal = QStringLiteral("symbolic link of another user");
        if (::geteuid() != 0) {
            skip = QStringLiteral("a link of another user is made with lchown, which needs root");
            return false;
        }
        const QString sticky = dir.filePath(QStringLiteral("sticky"));
        if (!dir.mkdir(QStringLiteral("sticky")) || ::chmod(QFile::encodeName(sticky).constData(), 01777) != 0)
            return failed("sticky folder");
        m_victim = dir.filePath(QStringLiteral("victim.txt"));
        QFile victim(m_victim);
        if (!victim.open(QIODevice::WriteOnly) || victim.write(VictimText) < 0)
            return failed("victim file");
        victim.close();
        path = sticky + QStringLiteral("/report");
        if (!QFile::link(m_victim, path))
            return failed("symlink");
        constexpr uid_t Stranger = 4242;
        if (::lchown(QFile::encodeName(path).constData(), Stranger, Stranger) != 0)
            return failed("lchown");
        return true;
    }

    QString m_target;
    QString m_victim;
    struct stat m_before = {};
    int m_socket = -1;
};
