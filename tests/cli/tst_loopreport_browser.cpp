// The loop-check report in a real browser: a loop check against kt22-sim (CH2 with a gain error)
// writes the report, headless Chromium renders it to PNG and prints it to PDF. The test looks at
// the drawn plots' pixels (the tolerance band, the passing and the failing points), at the PDF's
// text (pdftotext) and at its page count (pdfinfo): A4, one channel per half page at most.
// Deep pass only (label browser): it needs chromium and poppler-utils.

#include "ctlrun.h"
#include "buildpath.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Tool
{
    int code = -1;
    QString out;
};

Tool runTool(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Tool t;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return t;
    }
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromUtf8(p.readAll());
    return t;
}

// Pixels near `color` (each channel within 40).
int countColor(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qAbs(qRed(p) - color.red()) < 40 && qAbs(qGreen(p) - color.green()) < 40 && qAbs(qBlue(p) - color.blue()) < 40)
                ++n;
        }
    }
    return n;
}

} // namespace

class TestLoopReportBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rendersAndPrints();

private:
    QStringList chromium(const QStringList &args) const;
    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_chromium;
    QString m_html;
};

void TestLoopReportBrowser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char *name : {"chromium", "chromium-browser"}) {
        m_chromium = QStandardPaths::findExecutable(QLatin1String(name));
        if (!m_chromium.isEmpty())
            break;
    }
    if (m_chromium.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("chromium and poppler-utils are needed (bash scripts/install-deps.sh --deep)");

    SimProcess sim;
    const QString outputs = m_dir.filePath(QStringLiteral("outputs.txt"));
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("11"), QStringLiteral("--outputs-file"), outputs, QStringLiteral("--output-error"),
                        QStringLiteral("2:0.5%:0mA")}),
             qPrintable(sim.errorText()));
    m_html = m_dir.filePath(QStringLiteral("report.html"));
    const CtlRun r = runCtl(buildPath(KT22CTL_PATH),
                            {QStringLiteral("--port"), QStringLiteral("COM11"), QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("loopcheck"),
                             QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--operator"),
                             QStringLiteral("Test <Operator>"), QStringLiteral("--meter"),
                             QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(outputs), QStringLiteral("--report"), m_html});
    QVERIFY2(r.code == 6, qPrintable(describe(r)));
    QVERIFY(sim.stop());
}

QStringList TestLoopReportBrowser::chromium(const QStringList &args) const
{
    // A profile of its own in the test's folder; no sandbox (tests may run as root).
    return QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                       QStringLiteral("--hide-scrollbars"), QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile"))}
           + args;
}

void TestLoopReportBrowser::rendersAndPrints()
{
    const QString url = QStringLiteral("file://") + m_html;
    const QString png = m_dir.filePath(QStringLiteral("report.png"));
    Tool shot = runTool(m_chromium, chromium({QStringLiteral("--screenshot=") + png, QStringLiteral("--window-size=1000,2600"), url}));
    QVERIFY2(shot.code == 0 && QFile::exists(png), qPrintable(shot.out));
    QImage image(png);
    QVERIFY(!image.isNull());
    image = image.convertToFormat(QImage::Format_RGB32);
    // The tolerance bands of four plots, the points that pass (blue) and the four that fail (red).
    QVERIFY2(countColor(image, QColor(0xc8, 0xe6, 0xc9)) > 4 * 2000, "no tolerance band drawn");
    QVERIFY2(countColor(image, QColor(0x15, 0x65, 0xc0)) > 16 * 40, "no passing points drawn");
    const int red = countColor(image, QColor(0xd5, 0x00, 0x00));
    QVERIFY2(red > 4 * 40, qPrintable(QStringLiteral("failing points: %1 red pixels").arg(red)));

    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    Tool print = runTool(m_chromium, chromium({QStringLiteral("--print-to-pdf=") + pdf, QStringLiteral("--no-pdf-header-footer"), url}));
    QVERIFY2(print.code == 0 && QFile::exists(pdf), qPrintable(print.out));
    const Tool text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QCOMPARE(text.code, 0);
    for (const char *expected : {"Loop check, module 6699", "Result: FAIL", "Test <Operator>", "CH1: PASS", "CH2: FAIL", "CH4: PASS",
                                 "restored to their values before the check"})
        QVERIFY2(text.out.contains(QLatin1String(expected)), qPrintable(QStringLiteral("%1 missing in:\n%2").arg(QLatin1String(expected), text.out)));
    QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("100 %\\s+20\\.0000\\s+20\\.1000\\s+\\+0\\.500\\s+FAIL"))));
    const Tool info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    QVERIFY2(pages.hasMatch(), qPrintable(info.out));
    // The facts and four channels, each at most half an A4 page: three pages at most.
    QVERIFY2(pages.captured(1).toInt() >= 1 && pages.captured(1).toInt() <= 3, qPrintable(info.out));
    QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Page size:.*\\(A4\\)"))), qPrintable(info.out));
}

KT22_TEST_GUILESS_MAIN(TestLoopReportBrowser)
#include "tst_loopreport_browser.moc"
