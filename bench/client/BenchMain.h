#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

/// The main of a benchmark program that drives windows: a widget application, off screen
/// unless a display platform is asked for, then the benchmarks the command line selects.
inline int runWindowBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
