package lifecycle;

final class Shapes {
  interface Shape {
    void area();
  }

  abstract static class Polygon implements Shape {}

  @Deprecated
  static final class Square extends Polygon {
    @Override
    public void area() {}
  }

  static final class Filtered extends Polygon {
    @Override
    public void area() {}
  }

  @Deprecated
  static final class Field {
    void area() {}
  }

  static final class Country {
    void area() {}
  }
}
