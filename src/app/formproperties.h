#pragma once
// Designer forms carry a few settings that Designer's own properties cannot express; they are
// written into the form as dynamic properties and applied once after setupUi():
//   pointSizeF (double)       the font size in points, fractions allowed (e.g. 10.5)
//   textColor (string)        "highlight" for the system highlight colour, or a colour name
//   initialEditText (string)  the text shown in an editable combo box that has no selection

class QWidget;

namespace FormProperties {
// Applies the properties to `root` and every widget below it, parents before children.
void apply(QWidget *root);
}
