/*
 * Walks a widget and everything below it depth first, each parent before its children, and applies
 * the form's dynamic properties and the frame style to each widget. Each step returns early when
 * its property is absent, empty or unusable for that widget, so a widget that carries none of them
 * stays as it was.
 */
#include "formproperties.h"

#include "framestyle.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace {

void applyFontSize(QWidget *w)
{
    const QVariant size = w->property("pointSizeF");
    if (!size.isValid())
        return;
    QFont font = w->font();
    font.setPointSizeF(size.toDouble());
    w->setFont(font);
}

void applyTextColor(QWidget *w)
{
    const QString name = w->property("textColor").toString();
    if (name.isEmpty())
        return;
    QPalette pal = w->palette();
    // The string "highlight" takes the widget's current highlight colour; any other string is
    // parsed as a colour name, and a name that does not parse leaves the palette unchanged.
    const QColor color = name == QLatin1String("highlight") ? pal.color(QPalette::Highlight) : QColor(name);
    if (!color.isValid())
        return;
    pal.setColor(QPalette::WindowText, color);
    if (!qobject_cast<QGroupBox *>(w)) {
        // A frame passes its palette on to its children; only its caption takes the colour.
        pal.setColor(QPalette::Text, color);
        pal.setColor(QPalette::ButtonText, color);
    }
    w->setPalette(pal);
}

void applyEditText(QWidget *w)
{
    auto *combo = qobject_cast<QComboBox *>(w);
    const QVariant text = w->property("initialEditText");
    if (!combo || !text.isValid() || !combo->isEditable())
        return;
    // This comes before setText because changing the index rewrites the edit field; the other
    // order would erase the text.
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setText(text.toString());
}

void applyTree(QWidget *w)
{
    applyFontSize(w);
    applyTextColor(w);
    applyEditText(w);
    FrameStyle::apply(w);
    const QObjectList children = w->children();
    for (QObject *child : children) {
        if (auto *cw = qobject_cast<QWidget *>(child))
            applyTree(cw);
    }
}

} // namespace

namespace FormProperties {

void apply(QWidget *root)
{
    applyTree(root);
}

} // namespace FormProperties
