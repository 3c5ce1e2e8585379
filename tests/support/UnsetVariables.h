#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Unsets the named environment variables for as long as it lives, and puts back what they
// held (or their absence) when it goes: a test sets only what it is about.
class UnsetVariables {
public:
    explicit UnsetVariables(std::initializer_list<const char*> Names) {
        for (const char* Name : Names) {
            const char* Value = std::getenv(Name);
            Saved.emplace_back(Name,
                               Value != nullptr ? std::optional<std::string>(Value) : std::nullopt);
            ::unsetenv(Name);
        }
    }
    ~UnsetVariables() {
        for (const auto& [Name, Value] : Saved) {
            if (Value) {
                ::setenv(Name.c_str(), Value->c_str(), 1);
            } else {
                ::unsetenv(Name.c_str());
            }
        }
    }
    UnsetVariables(const UnsetVariables&) = delete;
    UnsetVariables& operator=(const UnsetVariables&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};
