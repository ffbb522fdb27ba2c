package com.quendrel.ods.ivrel;

/**
 * The model and instances of the measurement-data store: measurements of
 * one and of several submatrices with their local columns and units, notes
 * that refer to a test, a measurement and a submatrix at once, and samples
 * whose attributes carry every data type.
 */
final class DataModel {
    private DataModel() {
    }

    private static final String MODEL = """
            enum test_status id 1
              item 0 planned
              item 1 running
              item 2 done
            element Environment base AoEnvironment id 1 table ENVIRONMENT
              attribute id type longlong base id column ID
              attribute name type string base name length 50
            element PhysDimension base AoPhysicalDimension id 2 table PHYS_DIMENSION
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute length_exp type long base length_exp
              attribute mass_exp type long base mass_exp
              attribute time_exp type long base time_exp
              attribute current_exp type long base current_exp
              attribute temperature_exp type long base temperature_exp
              attribute molar_amount_exp type long base molar_amount_exp
              attribute luminous_intensity_exp type long base luminous_intensity_exp
            element Unit base AoUnit id 3 table UNIT
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute factor type double base factor
              attribute offset type double base offset
              reference phys_dimension to PhysDimension base phys_dimension inverse units range 1 1
            element Quantity base AoQuantity id 4 table QUANTITY
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              reference default_unit to Unit base default_unit inverse quantities range 0 1
            element Test base AoTest id 5 table TEST
              attribute id type longlong base id column ID
              attribute name type string base name length 50
            element SubTest base AoSubTest id 6 table SUBTEST
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              reference parent_test to Test base parent_test inverse children range 1 1
            element Measurement base AoMeasurement id 7 table MEASUREMENT
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              reference test to SubTest base test inverse children range 1 1
            element MeasurementQuantity base AoMeasurementQuantity id 8 table MEA_QUANTITY
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute datatype type enum base datatype enum datatype_enum
              reference measurement to Measurement base measurement inverse measurement_quantities range 1 1
              reference quantity to Quantity base quantity inverse measurement_quantities range 0 1
              reference unit to Unit base unit inverse measurement_quantities range 0 1
            element Submatrix base AoSubmatrix id 9 table SUBMATRIX
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute number_of_rows type long base number_of_rows
              reference measurement to Measurement base measurement inverse submatrices range 1 1
            element LocalColumn base AoLocalColumn id 10 table LOCAL_COLUMN%SECURITY%
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute global_flag type short base global_flag
              attribute independent type short base independent
              attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
              attribute generation_parameters type ds_double base generation_parameters
              attribute raw_datatype type enum base raw_datatype enum datatype_enum
              attribute values type ds_double base values
              reference submatrix to Submatrix base submatrix inverse local_columns range 1 1
              reference measurement_quantity to MeasurementQuantity base measurement_quantity inverse local_columns range 1 1
            %ACL%
            element User base AoUser id 11 table USERS
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute password type string base password length 64
            element Group base AoUserGroup id 12 table GROUPS
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute superuser type short base superuser_flag
              reference users to User base users inverse groups range 0 -1
            element Note base AoAny id 13 table NOTE
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              reference about_test to Test range 0 1
              reference about_measurement to Measurement range 0 1
              reference about_submatrix to Submatrix range 0 1
              reference watched to LocalColumn inverse watchers range 0 -1
            element Sample base AoAny id 14 table SAMPLE
              attribute id type longlong base id column ID
              attribute name type string base name length 50
              attribute text type string length 40
              attribute small type short
              attribute single type float
              attribute yes type boolean
              attribute octet type byte
              attribute count type long
              attribute real type double
              attribute big type longlong
              attribute day type date
              attribute bytes type bytestr
              attribute lump type blob
              attribute cplx type complex
              attribute dcplx type dcomplex
              attribute link type externalreference
              attribute status type enum enum test_status
              attribute texts type ds_string
              attribute smalls type ds_short
              attribute singles type ds_float
              attribute yeses type ds_boolean
              attribute octets type ds_byte
              attribute counts type ds_long
              attribute reals type ds_double
              attribute bigs type ds_longlong
              attribute days type ds_date
              attribute cplxs type ds_complex
              attribute dcplxs type ds_dcomplex
              attribute links type ds_externalreference
              attribute statuses type ds_enum enum test_status
            """;

    /**
     * Measurement 1: one submatrix of five rows.  Measurement 2: two
     * submatrices merged on "time".  Measurements 3 to 5 have none.
     */
    static final String INSTANCES = """
            instances Environment
              row 1 name=data
            instances PhysDimension
              row 1 name=time length_exp=0 mass_exp=0 time_exp=1 current_exp=0 temperature_exp=0 molar_amount_exp=0 luminous_intensity_exp=0
            instances Unit
              row 1 name=s factor=1 offset=0 phys_dimension=1
              row 2 name=ms factor=0.001 offset=0 phys_dimension=1
            instances Quantity
              row 1 name=duration default_unit=1
            instances Test
              row 1 name=test
              row 2 name=other
            instances SubTest
              row 1 name=sub parent_test=1
            instances Measurement
              row 1 name=single test=1
              row 2 name=merged test=1
              row 3 name=third test=1
              row 4 name=fourth test=1
              row 5 name=fifth test=1
            instances MeasurementQuantity
              row 1 name=time datatype=7 measurement=1 unit=1
              row 2 name=speed datatype=7 measurement=1 quantity=1
              row 3 name=plain datatype=7 measurement=1
              row 4 name=time datatype=7 measurement=2
              row 5 name=speed datatype=7 measurement=2
              row 6 name=temp datatype=7 measurement=2
            instances Submatrix
              row 1 name=s1 number_of_rows=5 measurement=1
              row 2 name=a number_of_rows=3 measurement=2
              row 3 name=b number_of_rows=3 measurement=2
            instances User
              row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
            instances Group
              row 10 name=staff superuser=0
              link users 10 1
            instances LocalColumn
              row 1 name=time independent=1 sequence_representation=0 raw_datatype=7 values=0,0.5,1,1.5,2 submatrix=1 measurement_quantity=1
              row 2 name=speed independent=0 sequence_representation=0 raw_datatype=7 values=10,11,12,13,14 submatrix=1 measurement_quantity=2
              row 3 name=plain independent=0 sequence_representation=0 raw_datatype=7 values=1,2,3,4,5 submatrix=1 measurement_quantity=3
              row 4 name=time independent=1 sequence_representation=0 raw_datatype=7 values=1,2,3 submatrix=2 measurement_quantity=4
              row 5 name=speed independent=0 sequence_representation=0 raw_datatype=7 values=10,20,30 submatrix=2 measurement_quantity=5
              row 6 name=time independent=1 sequence_representation=0 raw_datatype=7 values=2,3,4 submatrix=3 measurement_quantity=4
              row 7 name=temp independent=0 sequence_representation=0 raw_datatype=7 values=5,6,7 submatrix=3 measurement_quantity=6
            instances Note
              row 1 name=mixed about_test=1 about_measurement=1 about_submatrix=1
              row 2 name=plain
            instances Sample
              row 1 name=one count=1
              row 2 name=two count=2 statuses=1,2
            """;

    /**
     * A column of every representation, each of its own quantity: explicit
     * ones, the implicit constant 7, linear 1 + 2i and saw 0, 1, 2, the raw
     * rules over raw values x (linear 20 + 0.5x, polynomial 1 + x^2,
     * calibrated (1 + 2x) * 0.5) and their external forms: name,
     * representation, generation parameters and stored values.
     */
    static final String[][] KINDS = {
        {"t", "0", "", "0,1,2,3,4,5"},
        {"explicit", "0", "", "10,11,12,13,14,15"},
        {"constant", "1", "", "7"},
        {"linear", "2", "", "1,2"},
        {"saw", "3", "", "0,1,3"},
        {"raw_linear", "4", "20,0.5", "0,2,4,6,8,10"},
        {"raw_polynomial", "5", "1,0,1", "0,1,2,3,4,5"},
        {"external", "7", "", "30,31,32,33,34,35"},
        {"raw_linear_external", "8", "20,0.5", "0,2,4,6,8,10"},
        {"raw_polynomial_external", "9", "1,0,1", "0,1,2,3,4,5"},
        {"calibrated", "10", "1,2,0.5", "0,1,2,3,4,5"},
        {"calibrated_external", "11", "1,2,0.5", "0,1,2,3,4,5"},
    };

    /**
     * Measurements 1 and 2, each of one submatrix of six rows with the
     * columns of KINDS: the quantities of measurement 1 have the unit s,
     * those of measurement 2 none.
     */
    static String representations() {
        StringBuilder text = new StringBuilder("""
                instances Environment
                  row 1 name=representations
                instances PhysDimension
                  row 1 name=time length_exp=0 mass_exp=0 time_exp=1 current_exp=0 temperature_exp=0 molar_amount_exp=0 luminous_intensity_exp=0
                instances Unit
                  row 1 name=s factor=1 offset=0 phys_dimension=1
                  row 2 name=ms factor=0.001 offset=0 phys_dimension=1
                instances Test
                  row 1 name=test
                instances SubTest
                  row 1 name=sub parent_test=1
                instances Measurement
                  row 1 name=with_units test=1
                  row 2 name=without_units test=1
                instances Submatrix
                  row 1 name=k1 number_of_rows=6 measurement=1
                  row 2 name=k2 number_of_rows=6 measurement=2
                instances User
                  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
                instances Group
                  row 10 name=staff superuser=0
                  link users 10 1
                """);
        StringBuilder quantities = new StringBuilder("instances MeasurementQuantity\n");
        StringBuilder columns = new StringBuilder("instances LocalColumn\n");
        int id = 0;
        for (int m = 1; m <= 2; ++m) {
            for (String[] kind : KINDS) {
                String row = "  row " + ++id + " name=" + kind[0];
                quantities.append(row).append(" datatype=7 measurement=").append(m).append(m == 1 ? " unit=1" : "")
                        .append('\n');
                columns.append(row).append(" independent=").append(kind[0].equals("t") ? 1 : 0)
                        .append(" sequence_representation=").append(kind[1]).append(" raw_datatype=7")
                        .append(kind[2].isEmpty() ? "" : " generation_parameters=" + kind[2]).append(" values=")
                        .append(kind[3]).append(" submatrix=").append(m).append(" measurement_quantity=").append(id)
                        .append('\n');
            }
        }
        return text.append(quantities).append(columns).toString();
    }

    /** The model; rights below 0 leave the local columns without security. */
    static String model(int rights) {
        String m = MODEL.replace("%SECURITY%", rights < 0 ? "" : " security 1");
        return m.replace("%ACL%", rights < 0 ? "" : "  acl 10 " + rights);
    }
}
