#pragma once

#include <QString>

struct LoginContext;

/// The category of commands any user who may enter purchase, sale or money bills sees.
inline constexpr char kBillEntryCategory[] = "单据录入";

/// Whether a command of the category is shown to the user: a super user sees every command;
/// otherwise a command is hidden when its category's right is 0. Commands without a category,
/// or with one no right governs, are always shown.
bool commandVisible(const LoginContext &login, const QString &category);

/// The right that governs a category, or nullptr when none does.
int LoginContext::*rightOfCategory(const QString &category);
