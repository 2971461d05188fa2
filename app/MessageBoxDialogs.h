#pragma once

#include "platform/Dialogs.h"

// The message boxes of a desktop session: always on top, the application title as caption unless the
// caller gives one, the buttons in the order the panel lists them.
class MessageBoxDialogs : public platform::Dialogs
{
public:
    platform::Button show(const platform::Message& m) override;
};
