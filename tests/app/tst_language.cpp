// The main window in both languages: the texts of the real form, that every text a user can see
// is translated, that every visible text fits its control with the installed fonts and is not
// covered by another control, and that frame captions sit on the frame's border line.

#include "settings/toolsettings.h"
#include "branding.h"
#include "fonts.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "recordingmessagesink.h"
#include "request/requestcycle.h"
#include "testenv.h"
#include "testmain.h"
#include "translation.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A control of the form: a child of the window or of one of its frames, not a part of another.
bool isFormControl(const QWidget *w, const QWidget *window)
{
    // Unnamed widgets, and Qt's own inner children whose names start with qt_, are never form
    // controls. Otherwise a widget counts only when its parent is the window itself, or a group
    // box lying directly on the window. A group box nested in another group box therefore does not
    // count, and neither do its children.
    const QWidget *parent = w->parentWidget();
    return !w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"_s)
           && (parent == window || (qobject_cast<const QGroupBox *>(parent) && parent->parentWidget() == window));
}

// Filled by shownTexts and measured by inkRect. The area is in the control's own coordinates, so
// fitProblems can test it against the control's rect() without translating.
struct Shown {
    QStringList texts; // each text the control draws
    QRect area;        // where the control draws them, in its own coordinates
    bool oneLine = true;
};

// The texts a control draws and the place its style gives them.
Shown shownTexts(QWidget *w)
{
    Shown s;
    QStyle *style = w->style();
    if (auto *frame = qobject_cast<QGroupBox *>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(frame);
        opt.text = frame->title();
        // The option names both subcontrols, as a painted group box would, so the caption's
        // rectangle comes from the style itself and is not worked out here.
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        s.texts << frame->title();
        s.area = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, frame);
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = check->text();
        s.texts << check->text();
        // SE_CheckBoxContents is the part beside the indicator, where the caption is drawn.
        s.area = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        s.texts << button->text();
        // The text is drawn centred in the contents across the button's whole height.
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        s.area = QRect(contents.left(), 0, contents.width(), button->height());
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        s.texts << label->text();
        // contentsRect is the label's rect minus its frame and margins, which is where the text is
        // laid out.
        s.area = label->contentsRect();
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        s.texts << edit->text();
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        // lineWidth is set as QLineEdit sets it for a framed edit, so SE_LineEditContents
        // subtracts the same frame that the drawn edit has.
        opt.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
        // QLineEdit keeps a margin of 2 px left and right and 1 px above and below its text.
        s.area = style->subElementRect(QStyle::SE_LineEditContents, &opt, edit).adjusted(2, 1, -2, -1);
    } else if (auto *list = qobject_cast<QComboBox *>(w)) {
        // Every item counts, since any of them can become the shown one and must fit. An editable
        // box also adds its edit text, which need not be one of the items; for example,
        // Analog_type1 shows 请选择.
        for (int i = 0; i < list->count(); ++i)
            s.texts << list->itemText(i);
        if (list->isEditable())
            s.texts << list->currentText();
        QStyleOptionComboBox opt;
        opt.initFrom(list);
        opt.editable = list->isEditable();
        opt.subControls = QStyle::SC_All;
        // The edit field is the part left of the arrow, where the current item or edit text is
        // drawn.
        s.area = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list);
    } else if (auto *monitor = qobject_cast<QPlainTextEdit *>(w)) {
        // Each line is checked on its own. A text ending in a newline, such as the monitor's first
        // line, splits into the line plus one empty string, which is dropped below.
        s.texts = monitor->toPlainText().split(u'\n');
        // The margin is a qreal and is rounded up, so the area never includes a fraction of a
        // pixel that the margin takes.
        const int margin = qCeil(monitor->document()->documentMargin());
        s.area = monitor->viewport()->geometry().adjusted(margin, margin, -margin, -margin);
    }
    // Empty strings are removed, so an empty edit or an empty list yields no texts, and
    // fitProblems skips that control.
    s.texts.removeAll(QString());
    return s;
}

// The rectangle the texts take when drawn centred (left-aligned for frames and monitor) in `area`.
QRect inkRect(QWidget *w, const Shown &s, const QFontMetrics &fm)
{
    // Only the widest text is measured, and the height is one line. For Parity's items None, Odd
    // and Even, the width is that of the widest of the three.
    int width = 0;
    for (const QString &t : s.texts)
        width = qMax(width, fm.horizontalAdvance(t));
    const QSize size(width, fm.height());
    // These kinds draw their text from the top left of their area. Buttons, labels and line edits
    // fall through to the centred case.
    if (qobject_cast<QGroupBox *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QComboBox *>(w)
        || qobject_cast<QCheckBox *>(w))
        return QRect(s.area.topLeft(), size);
    // alignedRect centres the size in the area. For example, a 50-px-wide text in an area spanning
    // x 0 to 79 gets x from 15 to 64.
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, s.area);
}

// Every visible control of `window` with text: the text fits the place its style gives it, and no
// control above it covers it. Returns the problems found; counts the controls checked.
QStringList fitProblems(QWidget *window, int &checked)
{
    QStringList problems;
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *c : widgets) {
        // Hidden controls, including every control in a hidden panel, are skipped because
        // isVisible is false for them.
        if (!isFormControl(c, window) || !c->isVisible())
            continue;
        const Shown s = shownTexts(c);
        if (s.texts.isEmpty())
            continue;
        // The count grows across calls, so a caller can check that a pass did not succeed only
        // because nothing was measured.
        ++checked;
        const QFontMetrics fm(c->font());
        const QRect ink = inkRect(c, s, fm);
        const QString name = c->objectName();
        // The text must lie inside the style's area and also inside the control itself. The second
        // test catches a style area that reaches past the widget's edges.
        if (!s.area.contains(ink) || !c->rect().contains(ink))
            problems << u"%1: text %2 (%3x%4) outside %5x%6"_s.arg(name, s.texts.join(u'|')).arg(ink.width())
                            .arg(ink.height()).arg(s.area.width()).arg(s.area.height());
        // No control above it (a later sibling) covers its text.
        QWidget *parent = c->parentWidget();
        // The ink is in the control's coordinates. Shifting it by pos() moves it into the parent's
        // coordinates, which is where the siblings' geometry is given.
        const QRect inParent = ink.translated(c->pos());
        const QObjectList siblings = parent->children();
        // A parent's children list follows the stacking order, so only siblings after c are
        // painted above it and can cover its text.
        for (qsizetype i = siblings.indexOf(c) + 1; i < siblings.size(); ++i) {
            // Children that are not widgets, such as timers, yield null and are skipped.
            auto *other = qobject_cast<QWidget *>(siblings.at(i));
            if (other && other->isVisible() && other->geometry().intersects(inParent))
                problems << name + u": text covered by "_s + other->objectName();
        }
        // A frame's caption is not covered by its own controls.
        if (qobject_cast<QGroupBox *>(c)) {
            // A frame's children are placed in the frame's own coordinates, the same coordinates
            // as ink, so no translation is needed here.
            for (QObject *child : c->children()) {
                auto *inner = qobject_cast<QWidget *>(child);
                if (inner && inner->isVisible() && inner->geometry().intersects(ink))
                    problems << name + u": caption covered by "_s + inner->objectName();
            }
        }
    }
    // A control can appear several times when a caller runs the check more than once, as textsFit
    // does for each check box state.
    return problems;
}

bool hasChinese(const QString &text)
{
    // Static, so the expression is compiled once for all calls. \p{Han} matches any Han ideograph
    // anywhere in the text.
    static const QRegularExpression han(u"\\p{Han}"_s);
    return han.match(text).hasMatch();
}

} // namespace

// Each test builds its own window or splash after installing a language. cleanup then puts zh back
// and deletes the settings file, so no row inherits another's language or stored setting.
class tst_Language : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void formTexts_data();
    void formTexts();
    void englishLeavesNoChineseText();
    void messagesAndMonitorLines_data();
    void messagesAndMonitorLines();
    void refusedReplyLines();
    void textsFit_data();
    void textsFit();
    void splashTextsFit_data();
    void splashTextsFit();
    void frameCaptionsSitOnTheBorderLine_data();
    void frameCaptionsSitOnTheBorderLine();
    void languageChoice_data();
    void languageChoice();
    void qtOwnTexts_data();
    void qtOwnTexts();

private:
    // The translation is installed before the window is built, so the texts the form sets as it is
    // created come out in that language. The window is then shown and exposed, because visibility
    // and final geometry, which the fit checks need, hold only after that. Null on either failure;
    // callers QVERIFY it.
    std::unique_ptr<frmMain> window(const QString &language)
    {
        if (!Translation::install(language))
            return nullptr;
        // The sink is a member of the test, so it outlives every window built from it.
        auto w = std::make_unique<frmMain>(&m_sink);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    TestEnv m_env;
    RecordingMessageSink m_sink;
};

void tst_Language::initTestCase()
{
    // Runs once, before any window or splash exists, so every test measures texts with the same
    // fonts.
    installFontSubstitutions();
}

void tst_Language::cleanup()
{
    // zh is restored after every test, including tests that switched to en, so the next test
    // starts in the default language.
    QVERIFY(Translation::install(u"zh"_s));
    // Removes any Config/Language that languageChoice stored, so the stored setting cannot reach
    // the next row.
    QFile::remove(ToolSettings::filePath());
}

void tst_Language::formTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");     // caption, text or list items joined by |
    QTest::addColumn<QString>("toolTip");

    // The data tag is the language followed by the control's name, for example "en Parity". An
    // empty toolTip means the control must have none.
    const auto row = [](const char *lang, const char *name, const QString &text, const QString &tip) {
        QTest::addRow("%s %s", lang, name) << QString::fromLatin1(lang) << QString::fromLatin1(name) << text << tip;
    };
    row("zh", "Label5", u"KT22 调试软件"_s, {});
    row("en", "Label5", u"KT22 Test Tool"_s, {});
    row("zh", "Frame_port", u"通迅口"_s, {});
    row("en", "Frame_port", u"Port"_s, {});
    row("zh", "Frame_addr", u"站地址"_s, {});
    row("en", "Frame_addr", u"Addr"_s, {});
    row("zh", "Slaveaddr", u"0"_s, u"需要配置的设备的站地址，广播请用0"_s);
    row("en", "Slaveaddr", u"0"_s, u"Station address of the module to configure; 0 for broadcast"_s);
    row("zh", "Command6", u"设置"_s, {});
    row("en", "Command6", u"Set"_s, {});
    row("zh", "Command7", u"读取"_s, {});
    row("en", "Command7", u"Read"_s, {});
    // Parity's items are the same in both languages; only its tooltip is translated.
    row("zh", "Parity", u"None|Odd|Even"_s, u"校验"_s);
    row("en", "Parity", u"None|Odd|Even"_s, u"Parity"_s);
    row("zh", "bt", u"不支持|不支持|1200|2400|4800|9600|19200|38400|43000|56000|57600|115200"_s, u"PC不支持43000"_s);
    row("en", "bt", u"n/a|n/a|1200|2400|4800|9600|19200|38400|43000|56000|57600|115200"_s, u"The PC does not support 43000"_s);
    row("zh", "Sensor_EN", u"关闭|开启"_s, {});
    row("en", "Sensor_EN", u"Off|On"_s, {});
    row("zh", "cmdClosePort", u"关闭"_s, {});
    row("en", "cmdClosePort", u"Close"_s, {});
    row("zh", "AD_OR_MA", u"DA值"_s, u"选中后输入电压电流值"_s);
    row("en", "AD_OR_MA", u"DA value"_s, u"Checked: enter volts or mA"_s);
    // The monitor's whole text is compared, trailing newline included.
    row("zh", "txtMonitor", u"本软件不支持43000波特率\n"_s, {});
    row("en", "txtMonitor", u"This program does not support 43000 baud\n"_s, {});
}

void tst_Language::formTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    auto w = window(language);
    QVERIFY(w);
    QWidget *c = w->findChild<QWidget *>(control);
    QVERIFY(c);
    QString actual;
    // The casts run from the most specific kind; QAbstractButton covers both push buttons and
    // check boxes. A kind not in this chain leaves actual empty, and that fails unless the
    // expected text is also empty.
    if (auto *frame = qobject_cast<QGroupBox *>(c))
        actual = frame->title();
    else if (auto *label = qobject_cast<QLabel *>(c))
        actual = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(c))
        actual = button->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(c))
        actual = edit->text();
    else if (auto *monitor = qobject_cast<QPlainTextEdit *>(c))
        actual = monitor->toPlainText();
    else if (auto *list = qobject_cast<QComboBox *>(c)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        actual = items.join(u'|');
    }
    QCOMPARE(actual, text);
    QCOMPARE(c->toolTip(), toolTip);
    // In either language, the title is the program title, then one space, then
    // Branding::WebAddress.
    QCOMPARE(w->windowTitle(), (language == u"en"_s ? u"KT22 Test Tool "_s : u"KT22 调试软件 "_s) + Branding::WebAddress);
}

void tst_Language::englishLeavesNoChineseText()
{
    auto w = window(u"en"_s);
    QVERIFY(w);
    QStringList chinese;
    const auto widgets = w->findChildren<QWidget *>();
    for (QWidget *c : widgets) {
        if (!isFormControl(c, w.get()))
            continue; // hidden panels included: they are part of the form
        // Each control's own tooltip is checked first; a combo box also adds each item's tooltip
        // through ToolTipRole.
        QStringList texts{c->toolTip()};
        if (auto *frame = qobject_cast<QGroupBox *>(c))
            texts << frame->title();
        else if (auto *label = qobject_cast<QLabel *>(c))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(c))
            texts << button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(c))
            texts << edit->text() << edit->placeholderText();
        else if (auto *monitor = qobject_cast<QPlainTextEdit *>(c))
            texts << monitor->toPlainText();
        else if (auto *list = qobject_cast<QComboBox *>(c)) {
            texts << list->currentText();
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i) << list->itemData(i, Qt::ToolTipRole).toString();
        }
        for (const QString &t : std::as_const(texts)) {
            if (hasChinese(t))
                chinese << c->objectName() + u": "_s + t;
        }
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u"; "_s)));
    QVERIFY(!hasChinese(w->windowTitle()));

    // The captions the panels switch between.
    auto *rawOrPhysical = w->findChild<QCheckBox *>(u"AD_OR_MA"_s);
    auto *voltsOrAmps = w->findChild<QCheckBox *>(u"V_OR_I"_s);
    // Each check box shows a different caption in each state, so both states are checked. The loop
    // ends unchecked, so the comparisons below test the unchecked captions.
    for (bool checked : {true, false}) {
        rawOrPhysical->setChecked(checked);
        voltsOrAmps->setChecked(checked);
        QVERIFY2(!hasChinese(rawOrPhysical->text()), qPrintable(rawOrPhysical->text()));
        QVERIFY2(!hasChinese(voltsOrAmps->text()), qPrintable(voltsOrAmps->text()));
    }
    QCOMPARE(rawOrPhysical->text(), u"AD value"_s);
    QCOMPARE(voltsOrAmps->text(), u"Volts"_s);
}

void tst_Language::messagesAndMonitorLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    // In zh the source string comes back unchanged. Placeholders such as %1 stay in the
    // translation, so arg() still works after translate.
    QTest::newRow("zh sent") << u"zh"_s << u"发送: "_s << u"发送: "_s;
    QTest::newRow("en sent") << u"en"_s << u"发送: "_s << u"Sent: "_s;
    QTest::newRow("en received") << u"en"_s << u"接收: "_s << u"Received: "_s;
    QTest::newRow("en port closed") << u"en"_s << u"串口未打开!"_s << u"The serial port is not open!"_s;
    QTest::newRow("en choose channel") << u"en"_s << u"请先选择通道\r\n"_s << u"Choose a channel first\r\n"_s;
    QTest::newRow("en no port") << u"en"_s << u"未发现串口!"_s << u"No serial port found!"_s;
    QTest::newRow("en two replies") << u"en"_s << u"未采用: 收到两个应答"_s << u"Not used: two replies"_s;
    QTest::newRow("en bad crc") << u"en"_s << u"未采用: CRC校验错误"_s << u"Not used: bad CRC"_s;
    QTest::newRow("en wrong length") << u"en"_s << u"未采用: 长度不符"_s << u"Not used: wrong length"_s;
    QTest::newRow("en another station") << u"en"_s << u"未采用: 来自其他站地址 %1"_s << u"Not used: from another station, %1"_s;
    QTest::newRow("en busy port") << u"en"_s << u"%1 (%2) 被其他程序占用，不能打开 (%3)"_s
                                  << u"%1 (%2) is held by another program and cannot be opened (%3)"_s;
    QTest::newRow("en scan done") << u"en"_s << u"检测完成!"_s << u"Detection finished!"_s;
    QTest::newRow("en title") << u"en"_s << Branding::ProgramTitle << u"KT22 Test Tool"_s;
}

// The line that follows a refused reply, in both languages, as the cycle writes it.
void tst_Language::refusedReplyLines()
{
    using D = RequestCycle::Drop;
    // A verdict pairs a drop kind with a number. For OtherStation, the number fills %1, so station
    // 2 yields "from another station, 2".
    const RequestCycle::Verdict station{D::OtherStation, 2};
    QVERIFY(Translation::install(u"en"_s));
    QCOMPARE(RequestCycle::DropLine(station), u"Not used: from another station, 2"_s);
    QCOMPARE(RequestCycle::DropLine({D::TwoReplies, 1}), u"Not used: two replies"_s);
    QCOMPARE(RequestCycle::DropLine({D::NothingAsked, 1}), u"Not used: no request awaits a reply"_s);
    QCOMPARE(RequestCycle::DropLine({D::NotTheAnswer, 1}), u"Not used: not the answer to this request"_s);
    // The zh check runs last, which also leaves the default language installed.
    QVERIFY(Translation::install(u"zh"_s));
    QCOMPARE(RequestCycle::DropLine(station), u"未采用: 来自其他站地址 2"_s);
    // Drop kind None produces an empty string, meaning no line is written.
    QCOMPARE(RequestCycle::DropLine({D::None, 1}), QString());
}

void tst_Language::messagesAndMonitorLines()
{
    QFETCH(QString, language);
    QFETCH(QString, source);
    QFETCH(QString, shown);
    QVERIFY(Translation::install(language));
    // The panels and the cycle keep their texts in the form's language and show them translated.
    QCOMPARE(QCoreApplication::translate("kt22", source.toUtf8().constData()), shown);
}

void tst_Language::textsFit_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh") << u"zh"_s;
    QTest::newRow("en") << u"en"_s;
}

void tst_Language::textsFit()
{
    QFETCH(QString, language);
    auto w = window(language);
    QVERIFY(w);
    // Both captions of each switching check box must fit as well.
    auto *rawOrPhysical = w->findChild<QCheckBox *>(u"AD_OR_MA"_s);
    auto *voltsOrAmps = w->findChild<QCheckBox *>(u"V_OR_I"_s);

    QStringList problems;
    int checked = 0;
    // Both check box states are measured, because each state gives the check boxes a different
    // caption that must fit. Problems and counts from both passes are pooled.
    for (bool state : {false, true}) {
        rawOrPhysical->setChecked(state);
        voltsOrAmps->setChecked(state);
        problems << fitProblems(w.get(), checked);
    }
    // A count of zero would mean nothing was measured, and the empty problem list would then prove
    // nothing.
    QVERIFY(checked > 0);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
}

void tst_Language::splashTextsFit_data()
{
    textsFit_data();
}

void tst_Language::splashTextsFit()
{
    QFETCH(QString, language);
    QVERIFY(Translation::install(language));
    frmSplash splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // Stopped so that its timeout cannot act on the splash while it is being measured.
    splash.timer()->stop();
    auto *strip = splash.findChild<QGroupBox *>(u"Frame1"_s);
    QVERIFY(strip);
    QCOMPARE(strip->title(), language == u"en"_s ? u"Copyright"_s : u"版权信息"_s);
    // Label1 must hold Han characters in zh and none in en.
    QCOMPARE(hasChinese(splash.findChild<QLabel *>(u"Label1"_s)->text()), language == u"zh"_s);
    int checked = 0;
    const QStringList problems = fitProblems(&splash, checked);
    // At least three splash controls with text must have been measured.
    QVERIFY(checked >= 3);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
}

void tst_Language::frameCaptionsSitOnTheBorderLine_data()
{
    textsFit_data();
}

void tst_Language::frameCaptionsSitOnTheBorderLine()
{
    QFETCH(QString, language);
    auto w = window(language);
    QVERIFY(w);
    const auto frames = w->findChildren<QGroupBox *>();
    QVERIFY(!frames.isEmpty());
    for (QGroupBox *frame : frames) {
        if (!frame->isVisible())
            continue;
        QStyleOptionGroupBox opt;
        opt.initFrom(frame);
        opt.text = frame->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect caption = frame->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, frame);
        const QRect border = frame->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, frame);
        // The top border line runs through the caption, not below it.
        QVERIFY2(border.top() > caption.top() && border.top() < caption.bottom(), qPrintable(frame->objectName()));
        // The frame's border starts at the group box's left edge.
        QCOMPARE(border.left(), 0);
        QVERIFY(caption.left() > border.left());

        // As drawn: the line is there beside the caption and stops short of the caption itself.
        const QImage image = frame->grab().toImage();
        const QColor background = frame->palette().color(QPalette::Window);
        // Pixels are sampled on the border's top row, read from the grabbed image in the frame's
        // coordinates.
        const int y = border.top();
        bool lineBeside = false;
        // The scan runs from x = 1 to caption.left() - 3. With the caption at x = 10, that is x 1
        // to 7; at least one of those pixels must differ from the Window colour.
        for (int x = 1; x < caption.left() - 2; ++x)
            lineBeside |= image.pixelColor(x, y) != background;
        QVERIFY2(lineBeside, qPrintable(frame->objectName()));
        // The pixel just left of the caption, x = 9 in that example, must be bare background. This
        // shows the line stops before the caption.
        QCOMPARE(image.pixelColor(caption.left() - 1, y), background);
    }
}

void tst_Language::languageChoice_data()
{
    // Null means no setting is written, and cleanup has already deleted the file, so the row
    // starts with none stored.
    QTest::addColumn<QString>("stored");  // Config/Language, empty for none
    QTest::addColumn<QString>("option");  // --lang, empty for none
    QTest::addColumn<QString>("chosen");
    QTest::newRow("nothing") << QString() << QString() << u"zh"_s;
    QTest::newRow("stored en") << u"en"_s << QString() << u"en"_s;
    // A stored value is trimmed and compared without regard to case, so " EN " chooses en. An
    // unknown value such as fr falls back to zh.
    QTest::newRow("stored EN, spaces") << u" EN "_s << QString() << u"en"_s;
    QTest::newRow("stored unknown") << u"fr"_s << QString() << u"zh"_s;
    QTest::newRow("option wins over stored") << u"en"_s << u"zh"_s << u"zh"_s;
    QTest::newRow("option en") << QString() << u"en"_s << u"en"_s;
}

void tst_Language::languageChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, option);
    QFETCH(QString, chosen);
    if (!stored.isNull()) {
        QSettings settings(ToolSettings::filePath(), QSettings::IniFormat);
        settings.setValue(u"Config/Language"_s, stored);
    }
    // An empty option means no --lang; a non-empty option overrides any stored setting.
    QCOMPARE(Translation::choose(option), chosen);
    QVERIFY(Translation::install(chosen));
    // Installing the chosen language must take effect. The same source string is then looked up,
    // and it translates only in en.
    QCOMPARE(QCoreApplication::translate("kt22", "发送: "), chosen == u"en"_s ? u"Sent: "_s : u"发送: "_s);
}

void tst_Language::qtOwnTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("zh") << u"zh"_s << u"确定"_s << u"取消"_s;
    QTest::newRow("en") << u"en"_s << u"OK"_s << u"Cancel"_s;
}

void tst_Language::qtOwnTexts()
{
    // The buttons of a message box are Qt's own texts: in the window's language too.
    QFETCH(QString, language);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    QVERIFY(Translation::install(language));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Removing & drops any shortcut marker from Qt's button text, so only the words are compared.
    QCOMPARE(box.button(QMessageBox::Ok)->text().remove(u'&'), ok);
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), cancel);
}

KT22_TEST_MAIN(tst_Language)
#include "tst_language.moc"
