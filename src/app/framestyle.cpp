/*
 * Redraws only group boxes that have no check box, and hands every other control to the base
 * style. Group boxes share one instance owned by the application. The draw step takes its caption
 * and frame rectangles from subControlRect, so the painted caption and the layout agree.
 */
#include "framestyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <qdrawutil.h>
#include <QPointer>
#include <QStyleOptionGroupBox>

FrameStyle::FrameStyle()
    : QProxyStyle()
{
}

FrameStyle *FrameStyle::instance()
{
    // If the style is ever deleted, QPointer becomes null, so the next call builds a new instance
    // instead of returning a dead one.
    static QPointer<FrameStyle> style;
    if (!style) {
        style = new FrameStyle;
        style->setParent(qApp);
    }
    return style;
}

void FrameStyle::apply(QWidget *frame)
{
    if (qobject_cast<QGroupBox *>(frame))
        frame->setStyle(instance());
}

QRect FrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                 const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
        return QProxyStyle::subControlRect(control, option, sub, widget);

    const QRect all = box->rect;
    const int lineHeight = box->fontMetrics.height();
    const bool captioned = !box->text.isEmpty();
    // With a 16-pixel line, the caption starts 6 pixels in and is 16 high. The frame starts 8
    // pixels down, so its line runs through the caption's middle. The contents start 16 pixels
    // down. Without a caption, the frame takes the whole box and the contents are inset 2 pixels
    // on every side.
    const QRect caption(all.left() + CaptionIndent, all.top(),
                        captioned ? box->fontMetrics.horizontalAdvance(box->text) : 0, captioned ? lineHeight : 0);
    switch (sub) {
    case SC_GroupBoxLabel:
        return caption;
    case SC_GroupBoxFrame:
        return all.adjusted(0, captioned ? lineHeight / 2 : 0, 0, 0);
    case SC_GroupBoxContents:
        return all.adjusted(2, captioned ? lineHeight : 2, -2, -2);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void FrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect caption = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxFrame) {
        // An etched line; the base style's own group frame keeps its line below the caption.
        painter->save();
        QRegion region(box->rect);
        if (!box->text.isEmpty())
            region -= caption.adjusted(-CaptionPadding, 0, CaptionPadding, 0);
        painter->setClipRegion(region);
        // The sunken shade with line width 1 and mid width 0 gives the single etched line.
        qDrawShadeRect(painter, subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget), box->palette, true, 1, 0);
        painter->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
        // The caption takes the frame's text colour (a form may set it), never the style's own.
        proxy()->drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic,
                              box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
    }
}

#include "moc_framestyle.cpp"
