package woven;

/** A type of the program that a plug-in's loader defines for itself too, and that {@link Maker} answers. */
public final class Thing {
  @Override
  public String toString() {
    return "thing of " + (getClass().getClassLoader() == Thing.class.getClassLoader() ? "the program" : "a plug-in");
  }
}
