/*
 * Builds the exception, keeping the message and its UTF-8 bytes for what().
 */
#include "ZaltCryptException.h"

ZaltCryptException::ZaltCryptException(const QString &message)
    : message(message), m_what(message.toUtf8())
{ }
