#pragma once

// Golden files for generated configurations: the program folder's path reads "@ROOT@", so a golden
// file holds for every temporary tree. With TAVRIX_UPDATE_GOLDEN=1 in the environment the test writes
// the golden file instead (after a deliberate template change), and the diff shows what changed.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

inline void expectGolden(const QByteArray& generated, const QString& root, const QString& goldenRel)
{
    QByteArray normal = generated;
    normal.replace(root.toUtf8(), "@ROOT@");
    const QString golden = testsupport::fixture(QStringLiteral("webdns/") + goldenRel);
    if (qEnvironmentVariableIntValue("TAVRIX_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(golden).path());
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << golden.toStdString();
        f.write(normal);
        return;
    }
    ASSERT_TRUE(QFile::exists(golden)) << "no golden file " << golden.toStdString();
    EXPECT_EQ(normal.toStdString(), testsupport::readFile(golden).toStdString())
        << "golden " << goldenRel.toStdString();
}
