#pragma once

#include "FakeHost.h"
#include "assistant/pipeline/Cascade.h"

#include <gtest/gtest.h>

namespace kt::test
{
// A pipeline on a fake host with the real vocabulary; `say` clears the reply fields first, as
// the assistant panel does before each request.
struct Conversation : public ::testing::Test
{
    commands::ScopedLanguageData vocabulary = realVocabulary();
    FakeHost host;
    Cascade cascade { &host, nullptr };

    void say (const juce::String& text)
    {
        cascade.answered = false;
        cascade.reply = {};
        cascade.outcome = 0;
        cascade.handled = cascade.reverted = cascade.historyCommand = false;
        cascade.bankLine = {};
        host.calls.clear();
        cascade.handleRequest (text);
    }

    int countCalls (const juce::String& name) const
    {
        int n = 0;
        for (const auto& c : host.calls)
            n += c == name ? 1 : 0;
        return n;
    }
};
} // namespace kt::test
