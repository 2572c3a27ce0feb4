// Floor for the forwarding start: a Qt process that starts and leaves.
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
