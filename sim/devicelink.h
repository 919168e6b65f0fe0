#pragma once
// A symbolic link to the simulator's device that lives as long as the object (or until remove()).
// It is only ever removed while it still points to the device it was made for, so a link that
// someone else has replaced in the meantime is left alone.

#include <QString>

class DeviceLink
{
public:
    enum class Existing {
        // An existing symbolic link is replaced (a plain file or a folder never is).
        ReplaceLink,
        // An existing symbolic link is replaced only when its target is gone or is the new target
        // itself (left behind by a simulator that was killed); a link to another device that
        // exists belongs to someone else.
        ReplaceStaleLink,
    };

    DeviceLink() = default;
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Makes `linkPath` a symbolic link to `target`. Returns an empty text on success, else the reason.
    QString create(const QString &linkPath, const QString &target, Existing existing);
    void remove();

    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_target;
};
