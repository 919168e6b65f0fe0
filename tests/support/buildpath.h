#pragma once
// This build's programs and folders for a test or a benchmark. The compile definitions KT22CTL_PATH,
// KT22_SIM_PATH, KT22_PATH, KT22_BUILD_DIR and KT22_SOURCE_DIR name them relative to the folder of
// the running program (see kt22_locate_build_files in the top CMakeLists.txt), so that a test's
// object file is the same in every clone and the compiler cache serves it from any of them.
// Header only: the benchmarks use it without the test support library.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

// `relative` (one of the definitions above, or one followed by "/more") as an absolute path.
inline QString buildPath(const char *relative)
{
    // The program's folder; /proc/self/exe also before the application object exists.
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    return QDir::cleanPath(programDir + QLatin1Char('/') + QString::fromUtf8(relative));
}
