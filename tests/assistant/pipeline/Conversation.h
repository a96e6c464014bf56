#pragma once

#include "FakeHost.h"
#include "assistant/pipeline/Cascade.h"

#include <gtest/gtest.h>

namespace kt::test
{
// A pipeline on a fake host with the real vocabulary; `say` keeps what the request came to in
// `answer`, as the assistant panel does.
struct Conversation : public ::testing::Test
{
    commands::ScopedLanguageData vocabulary = realVocabulary();
    FakeHost host;
    Cascade cascade { &host, nullptr };
    RequestResult answer;

    void say (const juce::String& text)
    {
        host.calls.clear();
        answer = cascade.handleRequest (text);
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
