/*
 * Builds the about dialog from its form and adds the running version to its title.
 */
#include "app/about.h"

#include "resources/initresources.h"
#include "ui_about.h"
#include "widgets/labelfit.h"

#include <QCoreApplication>

About::About(QWidget *parent)
    : QDialog(parent)
    , ui((initResources(), new Ui::About))
{
    ui->setupUi(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
    // Appended, so setupUi must run first.
    ui->title->setText(ui->title->text() + QCoreApplication::applicationVersion());
    fitLabels(this);
}

About::~About()
{
    delete ui;
}
