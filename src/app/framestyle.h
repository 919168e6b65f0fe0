#pragma once
// The frames of the forms draw as framed groups do: the caption at the top left, on the frame's
// border line, which stops short of it on both sides; the line runs through the caption's middle.

#include <QProxyStyle>

class FrameStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int CaptionIndent = 6; // left edge of the caption, in pixels
    static constexpr int CaptionPadding = 2; // gap between the line and the caption on each side

    // The one instance that the frames of every form share; owned by the application.
    static FrameStyle *instance();
    // Gives `frame` (a QGroupBox) this style.
    static void apply(QWidget *frame);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;

private:
    FrameStyle();
};
