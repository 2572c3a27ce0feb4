#ifndef LABELFIT_H
#define LABELFIT_H

class QWidget;

// Lets each label of a form that is narrower than its text (or picture) needs
// take that width, whatever the font and scale: the form's fixed widths came
// from one font and cut text in others. Labels that fit keep their size.
void fitLabels(QWidget *form);

#endif
