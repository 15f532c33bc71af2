// Between the controller service and its descriptor constructors.
#pragma once

// The device descriptor is built once per start: the interface entries remembered from before
// are gone with the heap they lived in.
void uctls_ForgetInterfaces();
