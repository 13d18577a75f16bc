#pragma once
// A temporary folder per test that is removed afterwards.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvel::testing {

class TempDirTest : public ::testing::Test {
protected:
    QTemporaryDir tempDir;
    QString path(const QString& name) const { return QDir(tempDir.path()).filePath(name); }
};

} // namespace orvel::testing
