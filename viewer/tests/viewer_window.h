// The window a viewer test drives: made anew for each test and shown, the model of every view
// in it watched by a model tester.
#pragma once

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <functional>
#include <memory>
#include <vector>

#include "Main.h"

namespace vtest {

class TTestWindow {
public:
    // `prepare` runs before the window shows (and so before it opens its first argument).
    vestrel::viewer::Twnd_pe_Main& New(QStringList arguments = {},
                                       const std::function<void(vestrel::viewer::Twnd_pe_Main&)>& prepare = {}) {
        Reset();
        window_ = std::make_unique<vestrel::viewer::Twnd_pe_Main>(std::move(arguments));
        if (prepare) prepare(*window_);
        for (QAbstractItemView* view : window_->findChildren<QAbstractItemView*>())
            if (view->model())
                testers_.push_back(std::make_unique<QAbstractItemModelTester>(
                    view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        window_->show();
        return *window_;
    }
    // The models go unwatched from here on.
    void StopWatching() { testers_.clear(); }
    void Reset() {
        testers_.clear();
        window_.reset();
    }

private:
    std::unique_ptr<vestrel::viewer::Twnd_pe_Main> window_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

}  // namespace vtest
