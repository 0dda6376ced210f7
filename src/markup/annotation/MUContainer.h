#pragma once

class MUAnnotation;

// What holds annotations (the markup canvas): annotations tell it when they
// join or leave, and ask it which one is selected. Annotations are named by
// address; the container does not own them through these calls.
class MUContainer {
public:
    virtual ~MUContainer() = default;
    virtual bool addAnnotation(MUAnnotation* annotation) = 0;
    virtual bool removeAnnotation(MUAnnotation* annotation) = 0;
    virtual MUAnnotation* selectedAnnotation() const = 0;
    virtual void selectAnnotation(MUAnnotation* annotation) = 0;
};
