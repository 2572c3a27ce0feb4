/*
 * Widens labels at any depth below the form to their size hint.
 */
#include "widgets/labelfit.h"

#include <QLabel>

void fitLabels(QWidget *form)
{
    for (QLabel *label : form->findChildren<QLabel *>()) {
        // Wrapped text grows downwards, scaled pictures fit any size.
        if (label->wordWrap() || label->hasScaledContents())
            continue;
        // Fixed at 80 and needing 100, both limits become 100; fixed at 120, neither changes.
        const int needed = label->sizeHint().width();
        if (label->maximumWidth() < needed)
            label->setMaximumWidth(needed);
        if (label->minimumWidth() < needed)
            label->setMinimumWidth(needed);
    }
}
