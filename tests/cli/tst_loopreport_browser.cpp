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
    void certificateRendersAndPrints();

private:
    QStringList chromium(const QStringList &args) const;
    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_chromium;
    QString m_html;
    QString m_certificate;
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
    // The calibration certificate of CH2: as found out of tolerance, as left within it.
    m_certificate = m_dir.filePath(QStringLiteral("certificate.html"));
    const CtlRun cal = runCtl(buildPath(KT22CTL_PATH),
                              {QStringLiteral("--port"), QStringLiteral("COM11"), QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("calibrate"),
                               QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"), QStringLiteral("0"),
                               QStringLiteral("--operator"), QStringLiteral("Test Operator"), QStringLiteral("--tag"), QStringLiteral("FT-101"),
                               QStringLiteral("--customer"), QStringLiteral("Example Water"), QStringLiteral("--site"), QStringLiteral("Hall 3"),
                               QStringLiteral("--reference"), QStringLiteral("Maker 8846A SN 1234567"), QStringLiteral("--reference-due"),
                               QStringLiteral("2099-12-31"), QStringLiteral("--meter"),
                               QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(outputs), QStringLiteral("--report"),
                               m_certificate, QStringLiteral("--records"), QStringLiteral("none")});
    QVERIFY2(cal.code == 0, qPrintable(describe(cal)));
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
    QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("100 %\\s+20\\.0000\\s+20\\.1000\\s+\\+0\\.500\\s+±0\\.1\\s+FAIL"))));
    const Tool info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    QVERIFY2(pages.hasMatch(), qPrintable(info.out));
    // The facts and four channels, each at most half an A4 page: three pages at most.
    QVERIFY2(pages.captured(1).toInt() >= 1 && pages.captured(1).toInt() <= 3, qPrintable(info.out));
    QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Page size:.*\\(A4\\)"))), qPrintable(info.out));
}

void TestLoopReportBrowser::certificateRendersAndPrints()
{
    const QString url = QStringLiteral("file://") + m_certificate;
    const QString png = m_dir.filePath(QStringLiteral("certificate.png"));
    Tool shot = runTool(m_chromium, chromium({QStringLiteral("--screenshot=") + png, QStringLiteral("--window-size=1000,2000"), url}));
    QVERIFY2(shot.code == 0 && QFile::exists(png), qPrintable(shot.out));
    QImage image(png);
    QVERIFY(!image.isNull());
    image = image.convertToFormat(QImage::Format_RGB32);
    // Two plots (as found, as left): their tolerance bands, the failing point as found and the
    // passing one as left.
    QVERIFY2(countColor(image, QColor(0xc8, 0xe6, 0xc9)) > 2 * 2000, "no tolerance band drawn");
    QVERIFY2(countColor(image, QColor(0x15, 0x65, 0xc0)) > 40, "no passing point drawn");
    QVERIFY2(countColor(image, QColor(0xd5, 0x00, 0x00)) > 40, "no failing point drawn");

    const QString pdf = m_dir.filePath(QStringLiteral("certificate.pdf"));
    Tool print = runTool(m_chromium, chromium({QStringLiteral("--print-to-pdf=") + pdf, QStringLiteral("--no-pdf-header-footer"), url}));
    QVERIFY2(print.code == 0 && QFile::exists(pdf), qPrintable(print.out));
    const Tool text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QCOMPARE(text.code, 0);
    for (const char *expected : {"Calibration certificate, module 6699", "Result: PASS", "Report number", "FT-101", "Example Water", "Hall 3",
                                 "Maker 8846A SN 1234567", "2099-12-31", "CH2 as found: FAIL", "CH2 as left: PASS", "Tested by", "Approved by",
                                 "point, % of span"})
        QVERIFY2(text.out.contains(QLatin1String(expected)), qPrintable(QStringLiteral("%1 missing in:\n%2").arg(QLatin1String(expected), text.out)));
    QVERIFY(!text.out.contains(QLatin1String("-0.000")));
    QVERIFY(!text.out.contains(QStringLiteral("\u22120.000")));
    QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("100 %\\s+20\\.0000\\s+20\\.1000\\s+\\+0\\.500\\s+±0\\.1\\s+FAIL"))));
    // The plots' labels as printed: the x axis title's words at least 9 pt tall (the box of a
    // word is about its font size; a little less allowed for the box's rounding).
    const Tool boxes = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QCOMPARE(boxes.code, 0);
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">point,</word>)re"));
    int titles = 0;
    for (auto it = word.globalMatch(boxes.out); it.hasNext();) {
        const auto m = it.next();
        const double height = m.captured(4).toDouble() - m.captured(2).toDouble();
        QVERIFY2(height >= 8.5, qPrintable(QStringLiteral("a plot's axis title prints %1 pt tall").arg(height)));
        ++titles;
    }
    QCOMPARE(titles, 2);
    const Tool info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    QVERIFY2(pages.hasMatch(), qPrintable(info.out));
    QVERIFY2(pages.captured(1).toInt() >= 1 && pages.captured(1).toInt() <= 2, qPrintable(info.out));
}

KT22_TEST_GUILESS_MAIN(TestLoopReportBrowser)
#include "tst_loopreport_browser.moc"
