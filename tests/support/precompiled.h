// Parsed once for the support library and every test: the toolkit headers nearly every test
// includes and that cost most of a test's compile time. Only headers that never change.
#pragma once

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QTcpServer>
#include <QtTest>

#include <qcoro/qcorotask.h>
