#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace kt::test
{
// The framework's message loop for the whole test program, as a host has one: plug-ins loaded
// by the framework's hosting need it, and tests run it to deliver what plug-ins post.
class JuceMessageLoop : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace kt::test
