// The local test backend as a program of its own, to drive the real window
// against it: it serves until it is stopped, prints its address, and writes
// the certificate it serves (PEM) to the file named on its command line, for
// the program under test to trust. One verified account is set up:
// owner@example.com, password "orvel-pass-1"; the e-mail code is 123456.
#include "support/account/test_account_backend.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: orvel_test_backend <certificate file to write>" << Qt::endl;
        return 2;
    }
    orvel::testing::TestAccountBackend backend;
    backend.addAccount(QStringLiteral("owner@example.com"), QStringLiteral("orvel-pass-1"), QStringLiteral("Ada Owner"),
                       true);
    // The backend made its certificate trusted in this process: the last CA added.
    QFile pem(QString::fromLocal8Bit(argv[1]));
    if (!pem.open(QIODevice::WriteOnly)
        || pem.write(QSslConfiguration::defaultConfiguration().caCertificates().last().toPem()) < 0) {
        QTextStream(stderr) << "cannot write " << pem.fileName() << Qt::endl;
        return 1;
    }
    pem.close();
    QTextStream(stdout) << backend.baseUrl() << Qt::endl;
    return application.exec();
}
